#include "kit/redact/Redactor.hpp"

#include "kit/json/JsonAccess.hpp"
#include "kit/redact/ByteClasses.hpp"
#include "kit/redact/HighEntropy.hpp"
#include "kit/redact/LineCuts.hpp"
#include "kit/redact/rules/Rules.hpp"
#include "kit/text/PathText.hpp"
#include "kit/text/Text.hpp"
#include "platform/Log.hpp"
#include "platform/files/Defaults.hpp"
#include "platform/formats/Utf8.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <functional>

namespace {

using ByteClasses::isAscii;

constexpr std::string_view withheld = "<REDACTED>";

// The full case folding of a UTF-8 text.
std::string folded(std::string_view text) {
    if (isAscii(text)) {
        std::string lower(text);
        for (char& c : lower)
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        return lower;
    }
    return utf8(utf16(text).foldCase());
}

bool isAsciiLower(const std::string& part) {
    return std::all_of(part.begin(), part.end(), [](char c) { return !ByteClasses::pastAscii(c) && !(c >= 'A' && c <= 'Z'); });
}

// Whether the text holds, in any case, one of the ASCII lower-case texts `parts`: one sweep,
// which makes no case-folded copy of a long text.
bool holdsAnyCase(std::string_view text, const std::vector<std::string>& parts) {
    if (std::any_of(parts.begin(), parts.end(), [](const std::string& part) { return part.empty(); })) return true;
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
    bool first[256] = {};  // the parts' first characters, in either case
    for (const std::string& part : parts) {
        first[static_cast<unsigned char>(part[0])] = true;
        first[static_cast<unsigned char>(part[0] >= 'a' && part[0] <= 'z' ? part[0] - 'a' + 'A' : part[0])] = true;
    }
    for (std::size_t at = 0; at < text.size(); ++at) {
        if (!first[static_cast<unsigned char>(text[at])]) continue;
        const char c = lower(text[at]);
        for (const std::string& part : parts) {
            if (part[0] != c || text.size() - at < part.size()) continue;
            std::size_t i = 1;
            while (i < part.size() && lower(text[at + i]) == part[i]) ++i;
            if (i == part.size()) return true;
        }
    }
    return false;
}

// The text as well-formed UTF-8, each broken byte sequence as U+FFFD the way ICU reads it.
std::string readable(std::string_view text) {
    return Utf8::valid(text) ? std::string(text) : utf8(utf16(text));
}

// Every occurrence of `from` (valid UTF-8, as is `text`), left to right, replaced by `to`, as
// UnicodeString::findAndReplace does on the UTF-16 form; nothing when there is none.
std::optional<std::string> replacedEvery(std::string_view text, std::string_view from, std::string_view to) {
    std::size_t at = text.find(from);
    if (at == std::string::npos) return std::nullopt;
    std::string out;
    std::size_t done = 0;
    for (; at != std::string::npos; at = text.find(from, done)) {
        out.append(text, done, at - done).append(to);
        done = at + from.size();
    }
    return out.append(text, done);
}

std::vector<std::string> nameParts(std::string_view fullName) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (start <= fullName.size()) {
        std::size_t end = fullName.find(' ', start);
        if (end == std::string_view::npos) end = fullName.size();
        const std::string_view part = fullName.substr(start, end - start);
        if (Text::characterCount(part) >= 3) parts.emplace_back(part);
        start = end + 1;
    }
    return parts;
}

}  // namespace

// A text on its way through the steps: always as UTF-8, for the looks before each step, and
// besides it its UTF-16 form (what ICU searches) and its case-folded copy (what a
// case-insensitive rule's look reads), made when a step needs them; a long text holds at most
// one of them (never three times its size). Valid UTF-8 is read where it lies until a step
// changes it, so a long text is not copied to be looked at.
struct Redactor::Draft {
    std::string_view plain;  // the text passed in, or `made`
    std::string made;
    std::optional<icu::UnicodeString> wide;
    std::optional<std::string> lowered;
    // What is known of the text as it stands.
    std::optional<bool> isAsciiText;
    struct Known {
        const std::vector<std::string>* parts;
        bool folded;
        bool holds;
    };
    std::vector<Known> knowns;

    explicit Draft(std::string_view text) : plain(text) {
        if (!Utf8::valid(text)) rewrote(utf8(utf16(text)));
    }
    Draft(const Draft&) = delete;
    Draft& operator=(const Draft&) = delete;

    const std::string& caseFolded() {
        if (!lowered) {
            if (isLong()) wide.reset();
            lowered = folded(plain);
        }
        return *lowered;
    }
    bool ascii() {
        if (!isAsciiText) isAsciiText = isAscii(plain);
        return *isAsciiText;
    }
    // Whether the text holds one of `parts`, looked for in the case-folded text when `folded`:
    // asked once of each list while the text stays as it is. An ASCII text is looked at in any
    // case where it lies, so that no case-folded copy is made for the look.
    bool holdsOneOf(const std::vector<std::string>& parts, bool folded) {
        for (const Known& known : knowns)
            if (known.folded == folded && (known.parts == &parts || *known.parts == parts)) return known.holds;
        const auto in = [&](std::string_view text) {
            return std::any_of(parts.begin(), parts.end(), [&](const std::string& part) { return text.find(part) != text.npos; });
        };
        bool holds = false;
        if (!folded) holds = in(plain);
        else if (!lowered && ascii() && std::all_of(parts.begin(), parts.end(), isAsciiLower)) holds = holdsAnyCase(plain, parts);
        else holds = in(caseFolded());
        knowns.push_back({&parts, folded, holds});
        return holds;
    }
    icu::UnicodeString& utf16Form() {
        if (!wide) {
            if (isLong()) lowered.reset();
            wide = utf16(plain);
        }
        return *wide;
    }
    // Whether the text is long enough that it never holds both forms; a shorter one keeps both,
    // as each rule asks for one and then the other.
    bool isLong() const { return plain.size() >= (1u << 20); }
    // After a step rewrote the UTF-16 form / made the text anew as UTF-8.
    void rewroteWide() {
        made = utf8(*wide);
        plain = made;
        lowered.reset();
        forget();
    }
    void rewrote(std::string text) {
        made = std::move(text);
        plain = made;
        wide.reset();
        lowered.reset();
        forget();
    }
    void forget() {
        isAsciiText.reset();
        knowns.clear();
    }
    // The text made; nothing while it is still the text passed in.
    std::optional<std::string> result() {
        return plain.data() == made.data() ? std::optional(std::move(made)) : std::nullopt;
    }
};

Redactor::Redactor(std::string home, std::string_view fullName, const Defaults& defaults, Log& log)
    : home_(std::move(home)), user_(basename(home_)), names_(nameParts(fullName)), defaults_(&defaults), log_(&log) {
    auto compiled = std::make_shared<Compiled>();
    compiled->rules = redactionRules();
    for (const Rule& rule : compiled->rules) compiled->reach |= rule.reach;
    if (Text::characterCount(user_) >= 3) {
        compiled->userAnyCase.emplace(user_, Regex::Options{.caseInsensitive = true, .literal = true});
        compiled->userFolded = {folded(readable(user_))};
    }
    compiled->home = readable(home_);
    compiled->usersFolder = readable("-Users-" + user_);
    for (const auto& name : names_) compiled->names.push_back(readable(name));
    compiled_ = std::move(compiled);
}

std::optional<std::string> Redactor::homeReplaced(std::string_view text) const {
    if (home_.find_first_not_of('/') == std::string::npos) return std::nullopt;
    return replacedEvery(text, compiled_->home, "~");
}

void Redactor::replaceNames(Draft& text) const {
    if (compiled_->userAnyCase) {
        if (auto out = replacedEvery(text.plain, compiled_->usersFolder, "-Users-USER")) text.rewrote(std::move(*out));
        // Most texts do not hold the user's name in any case: a look at the case-folded text first.
        if (text.holdsOneOf(compiled_->userFolded, true)) {
            icu::UnicodeString& wide = text.utf16Form();
            wide = compiled_->userAnyCase->replaceAll16(wide, u"USER");
            text.rewroteWide();
        }
    }
    for (const auto& name : compiled_->names)
        if (auto out = replacedEvery(text.plain, name, "NAME")) text.rewrote(std::move(*out));
}

std::string Redactor::failed(std::string_view what, std::string_view text) const {
    log_->write("RevedOzovez: redactor: " + std::string(what) + " could not run on a text of " +
                std::to_string(text.size()) + " bytes; the whole text was withheld");
    return std::string(withheld);
}

std::string Redactor::operator()(std::string_view text) const {
    std::optional<std::string> out = rewritten(text);
    return out ? std::move(*out) : std::string(text);
}

std::optional<std::string> Redactor::rewritten(std::string_view text) const {
    if (text.empty()) return std::nullopt;
    std::optional<std::string> prepared = preparedText(text);
    std::optional<std::string> out = scrubbedText(prepared ? std::string_view(*prepared) : text);
    return out ? std::move(out) : std::move(prepared);
}

std::optional<std::string> Redactor::preparedText(std::string_view text) const {
    Draft draft(text);
    if (auto out = homeReplaced(draft.plain)) draft.rewrote(std::move(*out));
    replaceNames(draft);
    return draft.result();
}

std::optional<std::string> Redactor::scrubbedText(std::string_view text) const {
    if (text.empty()) return std::nullopt;
    Draft draft(text);
    std::string broken;
    if (!scrub(draft, broken)) return failed("the " + broken + " rule", text);
    return draft.result();
}

// Every rule finds its holes in the same text, which are filled at once; then the high-entropy pass.
bool Redactor::scrub(Draft& draft, std::string& broken) const {
    Holes holes;
    for (const Rule& rule : compiled_->rules) {
        if (!std::all_of(rule.needs.begin(), rule.needs.end(),
                         [&](const auto& parts) { return draft.holdsOneOf(parts, rule.caseFolded); }))
            continue;
        std::optional<std::vector<int32_t>> starts;
        if (rule.base64Run != 0 || rule.shape || rule.starts) {
            const std::string_view look = rule.caseFolded ? std::string_view(draft.caseFolded()) : draft.plain;
            if (!rule.fits(look)) continue;
            // Read before the UTF-16 form is made, which lets go of the case-folded copy.
            if (rule.starts && draft.ascii()) starts = rule.starts(look);
        }
        // Where no match can begin, the text is not made UTF-16 for the rule.
        if (starts && starts->empty()) continue;
        bool broke = false;
        const icu::UnicodeString& wide = draft.utf16Form();
        if (!starts && rule.startsIn16) starts = rule.startsIn16(wide);
        std::vector<Hole> found = rule.holes(wide, starts ? &*starts : nullptr, &broke);
        if (broke) {
            broken = rule.name;
            return false;
        }
        holes.add(wide, found);
    }
    // The pass works on the UTF-8, which it may copy once or twice.
    draft.wide.reset();
    if (!holes.empty()) draft.rewrote(holes.spliced(draft.plain));
    if (auto scrubbed = scrubbedHighEntropy(draft.plain)) draft.rewrote(std::move(*scrubbed));
    return true;
}

Event Redactor::event(Event event) const {
    for (auto* field : {&event.title, &event.app, &event.target})
        if (*field) **field = (*this)(**field);
    if (event.frame) {
        std::string frame = readable(*event.frame);
        if (auto out = homeReplaced(frame)) frame = std::move(*out);
        event.frame = std::move(frame);
        if (excluded(event.bundle)) event.frame.reset();
    }
    for (auto& [key, value] : event.detail) value = json(value);
    return event;
}

JSON Redactor::json(const JSON& value) const {
    if (const auto text = value.string()) return JSON::s((*this)(*text));
    if (auto items = value.array()) {
        for (auto& item : *items) item = json(item);
        return JSON::a(std::move(*items));
    }
    return value;
}

const std::set<std::string, std::less<>>& Redactor::defaultExcluded() {
    static const std::set<std::string, std::less<>> bundles = {
        "com.revedozovez.companion", "com.1password.1password", "com.agilebits.onepassword7",
        "com.apple.keychainaccess",  "com.apple.Passwords",     "com.bitwarden.desktop",
        "com.lastpass.LastPass",     "com.dashlane.dashlanephonefinal",
        // Linux
        "org.keepassxc.KeePassXC", "keepassxc", "keepass2", "1password", "bitwarden", "org.gnome.seahorse.Application",
        "org.gnome.World.Secrets", "org.kde.kwalletmanager5",
        // This program's window class and instance, as the desktop reports them.
        "Vazezi Ruvuru", "vazezi-ruvuru",
    };
    return bundles;
}

bool Redactor::excludedIgnoringCase(std::string_view name) const {
    const std::string wanted = Text::lower(name);
    for (const std::string& id : defaultExcluded())
        if (Text::lower(id) == wanted) return true;
    const std::optional<nlohmann::json> listed = defaults_->get("excludedApps");
    if (!listed || !listed->is_array()) return false;
    return std::any_of(listed->begin(), listed->end(), [&](const nlohmann::json& item) {
        return item.is_string() && Text::lower(item.get_ref<const std::string&>()) == wanted;
    });
}

bool Redactor::excluded(const std::optional<std::string>& bundle) const {
    if (!bundle) return false;
    if (defaultExcluded().contains(*bundle)) return true;
    const std::optional<nlohmann::json> listed = defaults_->get("excludedApps");
    if (!listed || !listed->is_array()) return false;
    if (!std::all_of(listed->begin(), listed->end(), [](const nlohmann::json& item) { return item.is_string(); }))
        return false;
    return std::any_of(listed->begin(), listed->end(),
                       [&](const nlohmann::json& item) { return item.get_ref<const std::string&>() == *bundle; });
}
