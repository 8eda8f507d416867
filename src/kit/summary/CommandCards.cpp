// Command cards and the rule line of Summarizer.
#include "kit/summary/Summarizer.hpp"

#include "kit/summary/CommandText.hpp"
#include "kit/text/Clip.hpp"
#include "kit/text/Regex.hpp"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cmath>
#include <set>

namespace {

constexpr std::size_t kOutputChars = 90;
const std::string kEllipsis = "…";

// Test counts such as "12 passed" or "1 error".
const Regex& testCounts() {
    static const Regex pattern(R"(\b\d+ (?:passed|failed|failing|passing|errors?|skipped)\b)");
    return pattern;
}

const Regex& errorWords() {
    static const Regex pattern("(?i)error|fail|fatal|not found|denied|no such");
    return pattern;
}

// Every match, in order of appearance, each text once.
std::vector<std::string> distinctMatches(const Regex& pattern, std::string_view text) {
    icu::UnicodeString wide = icu::UnicodeString::fromUTF8(text);
    std::vector<std::string> found;
    for (auto span : pattern.findAll16(wide)) {
        std::string match;
        wide.tempSubStringBetween(span.start, span.limit).toUTF8String(match);
        if (std::find(found.begin(), found.end(), match) == found.end()) found.push_back(std::move(match));
    }
    return found;
}

// Truncated toward zero; absent when not finite or beyond 64 bits.
std::optional<int64_t> wholeNumber(std::optional<double> value) {
    if (!value || !std::isfinite(*value)) return std::nullopt;
    double whole = std::trunc(*value);
    if (whole < -9223372036854775808.0 || whole >= 9223372036854775808.0) return std::nullopt;
    return int64_t(whole);
}

// Removes blanks and tabs (horizontal white space, not line breaks) at both ends.
std::string trimBlanks(std::string_view text) {
    const int32_t length = int32_t(text.size());
    std::optional<int32_t> begin;
    int32_t end = 0, next = 0;
    while (next < length) {
        int32_t at = next;
        UChar32 c;
        U8_NEXT(text.data(), next, length, c);
        if (c >= 0 && u_isblank(c)) continue;
        if (!begin) begin = at;
        end = next;
    }
    return begin ? std::string(text.substr(*begin, end - *begin)) : std::string();
}

// Non-empty trimmed lines, without the cut mark that `tail` leaves.
std::vector<std::string> outputLines(std::string_view source) {
    std::vector<std::string> lines;
    std::size_t from = 0;
    while (from <= source.size()) {
        std::size_t to = std::min(source.find('\n', from), source.size());
        std::string line = trimBlanks(source.substr(from, to - from));
        if (!line.empty() && line != kEllipsis) lines.push_back(std::move(line));
        from = to + 1;
    }
    return lines;
}

std::string cutToOutput(const std::string& line) { return clip(line, kOutputChars); }

std::string errorLine(const std::vector<std::string>& lines, const Event& event) {
    if (lines.empty()) {
        auto code = wholeNumber(numberAt(event.detail, "exit_code")).value_or(1);
        return "exit " + std::to_string(code);
    }
    auto match = std::find_if(lines.rbegin(), lines.rend(),
                              [](const std::string& line) { return errorWords().contains(line); });
    return cutToOutput(match != lines.rend() ? *match : lines.back());
}

std::string lastLine(const std::vector<std::string>& lines) {
    if (lines.empty()) return "no output";
    std::string line = lines.back();
    if (line.starts_with(kEllipsis)) line.erase(0, kEllipsis.size());
    return cutToOutput(line);
}

std::string commandText(const Event& event) {
    if (auto command = textAt(event.detail, "command")) return *command;
    return event.target.value_or("");
}

CommandCard makeCard(const Event& event, const std::string& full, std::string command) {
    CommandCard card;
    card.id = event.id;
    card.ts = event.ts;
    card.category = textAt(event.detail, "category").value_or(commandCategory(full));
    card.command = std::move(command);
    card.full = full;
    card.status = event.status;
    card.exit_code = wholeNumber(numberAt(event.detail, "exit_code"));
    card.duration_ms = event.durationMs();
    card.output = Summarizer::outputLine(event);
    card.repeats = 1;
    return card;
}

std::string joined(const std::vector<std::string>& parts) {
    std::string text;
    for (const auto& part : parts) text += (text.empty() ? "" : ", ") + part;
    return text;
}

std::string plural(int64_t n, const std::string& noun) {
    return std::to_string(n) + " " + noun + (n == 1 ? "" : "s");
}

int64_t countOf(const std::map<std::string, int64_t>& counts, const char* type) {
    auto it = counts.find(type);
    return it == counts.end() ? 0 : it->second;
}

std::string commandsPhrase(const std::vector<CommandCard>& cards) {
    int64_t ran = 0, failed = 0;
    for (const auto& card : cards) {
        ran += card.repeats;
        if (card.status == "error") failed += card.repeats;
    }
    if (ran == 0) return {};
    return "ran " + plural(ran, "command") + (failed > 0 ? " (" + std::to_string(failed) + " failed)" : "");
}

std::string editsPhrase(const std::vector<Event>& seg) {
    std::set<std::string> paths;
    for (const auto& event : seg) {
        if (event.type != "file_edit") continue;
        if (auto path = textAt(event.detail, "path")) paths.insert(*path);
    }
    return paths.empty() ? std::string() : "edited " + plural(int64_t(paths.size()), "file");
}

std::string countPhrase(int64_t n, const std::string& noun) { return n > 0 ? plural(n, noun) : std::string(); }

// Every count as "n type", in text order: the line of a stretch with nothing else to say.
std::string allCountsPhrase(const std::map<std::string, int64_t>& counts) {
    std::vector<std::string> parts;
    for (const auto& [type, n] : counts) parts.push_back(std::to_string(n) + " " + type);
    std::sort(parts.begin(), parts.end());
    return joined(parts);
}

}  // namespace

std::string Summarizer::outputLine(const Event& event) {
    if (event.status == "running") return "running…";
    std::string out = textAt(event.detail, "stdout_tail").value_or("");
    std::string err = textAt(event.detail, "stderr_tail").value_or("");
    std::string combined = out + "\n" + err;

    auto counts = distinctMatches(testCounts(), combined);
    if (!counts.empty()) return joined(counts);

    bool failed = event.status == "error";
    auto lines = outputLines(failed && !err.empty() ? err : combined);
    return failed ? errorLine(lines, event) : lastLine(lines);
}

std::vector<CommandCard> Summarizer::commandCards(const std::vector<Event>& events) {
    std::vector<CommandCard> cards;
    for (const auto& event : events) {
        if (event.type != "terminal") continue;
        std::string full = commandText(event);
        std::string command = shortCommand(full, 80);
        if (!cards.empty() && cards.back().command == command && cards.back().status == event.status) {
            CommandCard& run = cards.back();
            run.repeats += 1;
            run.duration_ms = run.duration_ms.value_or(0) + event.durationMs().value_or(0);
            continue;
        }
        cards.push_back(makeCard(event, full, std::move(command)));
    }
    return cards;
}

std::string Summarizer::ruleLine(const std::map<std::string, int64_t>& counts,
                                 const std::vector<CommandCard>& cards, const std::vector<Event>& seg) {
    int64_t computerUse = 0;
    for (const char* type : {"click", "type", "key", "scroll", "drag"}) computerUse += countOf(counts, type);

    std::vector<std::string> phrases;
    for (std::string phrase : {commandsPhrase(cards), editsPhrase(seg),
                               countPhrase(computerUse, "computer-use action"),
                               countPhrase(countOf(counts, "screenshot"), "screenshot"),
                               countPhrase(countOf(counts, "web"), "web lookup")}) {
        if (!phrase.empty()) phrases.push_back(std::move(phrase));
    }
    if (phrases.empty() && counts.contains("prompt"))
        phrases.push_back(plural(countOf(counts, "prompt"), "prompt") + ", no tool use");
    return phrases.empty() ? allCountsPhrase(counts) : joined(phrases);
}
