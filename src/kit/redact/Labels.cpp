#include "kit/redact/Labels.hpp"

#include "kit/redact/ByteClasses.hpp"

namespace {

constexpr std::string_view tags[] = {"b", "strong", "em", "i", "code"};

// Words that make the name after them a thing talked about rather than a label.
constexpr std::string_view articles[] = {"a",    "an",  "the",  "my",   "your", "our",  "their", "his",
                                         "her",  "its", "this", "that", "these", "those", "no",   "any",
                                         "some", "each", "every", "which", "what", "whose"};

template <class Range>
std::string joined(const Range& range) {
    std::string all;
    for (const auto& item : range) all += (all.empty() ? "" : "|") + std::string(item);
    return all;
}

// A label word, but not inside the ordinary words that hold one ("keyboard", "monkey",
// "hotkey", "tokenizer", "primary_key"), as secret scanners keep such a list.
std::string wordPattern() {
    // (Each look behind follows the word it looks at, so that it is asked only where the word stands.)
    return "key(?<!monkey|turkey|hotkey|donkey|hockey|jockey|whiskey|lackey|primary[_-]key|foreign[_-]key)"
           "(?!board|word|down|up|press|stroke|frame|map|pad|code)"
           "|token(?!i[sz])|secret|password|passwd|pwd|passphrase|credential|authorization|cookie"
           // the short forms as the last part of a name, after "_", "-", "." or a change of case
           // ("DB_PASS", "adminPw", "_auth"; not "bypass", "author", "oauth_url", "First pass"), or
           // the whole of a name at a line's start in lower case ("  pass: x" in YAML); "auth"
           // whole as a quoted member or a query's parameter ("\"auth\": x", "&auth=x"), not as
           // a mapping's key ("auth:" above its members)
           "|(?:pass|pw)(?<=[_.-](?:pass|pw)|(?-i:[a-z0-9]P)(?:ass|w))(?![A-Za-z0-9])"
           "|(?-i:(?:pass|pw)(?<=(?:^|[\\n\\r])[\\h]{0,40}(?:pass|pw)))(?![A-Za-z0-9_.-])"
           "|auth(?<=[_.\"'&?-]auth)(?![A-Za-z0-9_.-])";
}

std::string tagNames() { return "(?:" + joined(tags) + ")"; }

// A word that may stand before a label's name.
std::string qualifierPattern() { return R"re((?!(?:)re" + joined(articles) + R"re()[\h])(?>[\w.-]+)(?>[\h]+))re"; }

}  // namespace

const std::vector<std::string>& Labels::words() {
    static const std::vector<std::string> all = {"key", "token", "secret", "pass", "pw", "credential", "auth", "cookie"};
    return all;
}

bool Labels::isNameByte(char c) { return ByteClasses::isWordByte(c) || c == '.' || c == '-'; }

std::string Labels::namePattern() {
    return "(?>" + std::string(nameClass) + "*(?:" + wordPattern() + "))(?>" + std::string(nameClass) + "*)";
}

// ("_" is a name's character, so that "__password__" is one name.)
std::string Labels::beforeNamePattern() { return R"re((?>(?:<)re" + tagNames() + R"re(>)*)(?>["'*`]*))re"; }

std::string Labels::closingTagPattern() { return "</" + tagNames() + ">"; }

std::optional<std::size_t> Labels::closingTagEnd(std::string_view text, std::size_t at) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c | 0x20) : c; };
    if (text.size() - at < 3 || text[at] != '<' || text[at + 1] != '/') return std::nullopt;
    for (const std::string_view tag : tags) {
        const std::size_t end = at + 2 + tag.size();
        if (end >= text.size() || text[end] != '>') continue;
        bool same = true;
        for (std::size_t i = 0; i < tag.size() && same; ++i) same = lower(text[at + 2 + i]) == tag[i];
        if (same) return end + 1;
    }
    return std::nullopt;
}

std::string Labels::afterNamePattern() {
    return R"re((?>["'*`]*)(?>(?:)re" + closingTagPattern() + R"re((?>["'*`]*)){0,3}))re";
}

std::string Labels::afterColonPattern() {
    return R"re((?>[*_`]*)(?>(?:)re" + closingTagPattern() + R"re((?>[*_`]*)){0,3}))re";
}

std::string Labels::phrasePattern() {
    return beforeNamePattern() + "(?:" + qualifierPattern() + ")?" + namePattern() + afterNamePattern();
}

std::string Labels::phraseEndingPattern() {
    return beforeNamePattern() + qualifierPattern() + namePattern() + afterNamePattern();
}

std::string Labels::labelLinePattern() {
    return R"re((?:\A|(?<=\v))(?>[\h]*)(?:(?:[-*+]|[0-9]{1,9}[.)])(?>[\h]+))?)re" + phrasePattern() +
           R"re((?>[\h]*):)re" + afterColonPattern() + R"re((?>[\h]*)(?=\R|$))re";
}
