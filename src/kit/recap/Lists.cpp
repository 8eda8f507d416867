#include "kit/recap/Lists.hpp"

#include "kit/summary/SessionSummary.hpp"
#include "kit/text/Text.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <map>

namespace Recap {

namespace {

constexpr std::array<std::string_view, 14> toolWords = {"git",   "npm", "yarn", "pnpm",   "swift", "cargo", "go",
                                                        "flutter", "gh", "npx",  "docker", "brew",  "uv",    "bun"};

// A word that ends the lead: a flag, a path, an assignment or a quoted word.
bool endsLead(std::string_view word) {
    return word.starts_with('-') || word.find_first_of("/=\"'") != std::string_view::npos;
}

}  // namespace

std::string verb(std::string_view command) {
    std::vector<std::string_view> words;
    for (std::size_t at = 0; at < command.size() && words.size() < 3;) {
        const std::size_t space = command.find(' ', at);
        const std::size_t end = space == std::string_view::npos ? command.size() : space;
        if (end > at) words.push_back(command.substr(at, end - at));
        at = end + 1;
    }
    const auto stop = std::find_if(words.begin(), words.end(), endsLead);
    words.erase(stop, words.end());
    if (words.empty()) return {};

    std::size_t take = 1;
    if (std::find(toolWords.begin(), toolWords.end(), words[0]) != toolWords.end()) {
        take = 2;
        if (words.size() == 3 && (words[1] == "run" || words[1] == "pr")) take = 3;
    }
    std::string out;
    for (std::size_t i = 0; i < std::min(take, words.size()); ++i) {
        if (i) out += ' ';
        out += words[i];
    }
    return out;
}

bool textLess(std::string_view a, std::string_view b) {
    // UTF-8 byte order is code point order.
    return Text::nfc(a) < Text::nfc(b);
}

std::vector<Named> counted(const std::vector<std::string>& texts) {
    struct Row {
        std::string name;
        std::string key;  // composed form
        std::int64_t n = 0;
    };
    std::vector<Row> rows;
    std::map<std::string, std::size_t> index;
    for (const std::string& text : texts) {
        if (text.empty()) continue;
        std::string key = Text::nfc(text);
        const auto [at, isNew] = index.try_emplace(key, rows.size());
        if (isNew) rows.push_back({text, std::move(key), 0});
        ++rows[at->second].n;
    }
    std::sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) {
        return a.n != b.n ? a.n > b.n : a.key < b.key;
    });
    std::vector<Named> out;
    out.reserve(rows.size());
    for (Row& row : rows) out.push_back({std::move(row.name), row.n});
    return out;
}

std::int64_t activity(const SessionSummary& summary) {
    std::int64_t sum = 0;
    for (const auto& [kind, n] : summary.counts) sum = saturatingAdd(sum, n);
    return sum;
}

const std::set<std::string, std::less<>>& guiTypes() {
    static const std::set<std::string, std::less<>> kinds = {"click", "type", "key", "scroll", "drag"};
    return kinds;
}

bool fitsInt64(double value) {
    // 2^63 is exact as a double; every double below it converts without overflow.
    constexpr double limit = 9223372036854775808.0;
    return std::isfinite(value) && value < limit && value >= -limit;
}

std::int64_t wholeNumber(double value) {
    return fitsInt64(value) ? static_cast<std::int64_t>(value) : 0;
}

std::int64_t rounded(double value) {
    return wholeNumber(std::round(value));
}

std::int64_t saturatingAdd(std::int64_t a, std::int64_t b) {
    std::int64_t sum = 0;
    if (!__builtin_add_overflow(a, b, &sum)) return sum;
    return b > 0 ? INT64_MAX : INT64_MIN;
}

double cents(double dollars) {
    return std::round(dollars * 100) / 100;
}

}  // namespace Recap
