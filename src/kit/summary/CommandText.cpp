#include "kit/summary/CommandText.hpp"

#include "kit/text/Regex.hpp"
#include "kit/text/Text.hpp"
#include "platform/formats/Utf8.hpp"

#include <array>
#include <utility>

namespace {

constexpr std::string_view ellipsis = "\u2026";

// The text up to its first line feed; a CR LF pair is one character and does not split.
std::string_view firstLine(std::string_view text) {
    for (std::size_t at = text.find('\n'); at != std::string_view::npos; at = text.find('\n', at + 1))
        if (at == 0 || text[at - 1] != '\r') return text.substr(0, at);
    return text;
}

// Leading "cd DIR &&" and "cd DIR;" steps, removed one after the other: \G chains each step to
// the end of the one before, so the whole run is found in one pass.
std::string withoutLeadingCd(std::string_view line) {
    static const Regex cdStep(R"(\Gcd\s+("[^"]*"|'[^']*'|\S+)\s*(&&|;)\s*)");
    const icu::UnicodeString wide = utf16(line);
    const auto steps = cdStep.findAll16(wide);
    if (steps.empty()) return std::string(line);
    return utf8(wide.tempSubString(steps.back().limit));
}

}  // namespace

std::string shortCommand(std::string_view command, std::size_t n) {
    // Only the first line is copied: a long command is trimmed where it lies.
    const bool valid = Utf8::valid(command);
    const std::string repaired = valid ? std::string() : Text::lossyUtf8(command);
    const std::string text = withoutLeadingCd(firstLine(Text::trimmedValid(valid ? command : repaired)));
    if (Text::characterCount(text) <= n) return text;
    return Text::prefix(text, n) + std::string(ellipsis);
}

namespace {

// One pattern per category: a keyword at the start or after white space, ";", "&", "|" or "(",
// followed by a word boundary. Keywords are used as written (none holds a special character).
Regex categoryPattern(std::initializer_list<std::string_view> keywords) {
    std::string pattern = R"((^|[\s;&|(])(?:)";
    for (const std::string_view keyword : keywords) {
        if (pattern.back() != ':') pattern += '|';
        pattern += keyword;
    }
    return Regex(pattern + R"()\b)");
}

}  // namespace

std::string commandCategory(std::string_view command) {
    static const std::array<std::pair<std::string, Regex>, 6> categories = {{
        {"git", categoryPattern({"git", "gh"})},
        {"test", categoryPattern({"pytest", "jest", "vitest", "mocha", "rspec", "go test", "cargo test", "swift test",
                                  "npm test", "npm run test", "yarn test", "pnpm test", "bun test", "flutter test",
                                  "xcodebuild test", "phpunit", "quobel-check"})},
        {"install", categoryPattern({"npm install", "npm i", "npm ci", "yarn add", "yarn install", "pnpm add",
                                     "pnpm install", "pip install", "pip3 install", "uv add", "uv pip", "brew install",
                                     "pod install", "cargo add", "go get", "bundle install", "flutter pub"})},
        {"build", categoryPattern({"make", "swift build", "cargo build", "go build", "npm run build", "yarn build",
                                   "pnpm build", "tsc", "xcodebuild", "gradle", "gradlew", "flutter build",
                                   "vite build", "webpack", "swiftc", "clang"})},
        {"net", categoryPattern({"curl", "wget", "ssh", "scp", "rsync", "ping", "nc", "dig", "http"})},
        {"fs", categoryPattern({"ls", "cat", "head", "tail", "find", "grep", "rg", "sed", "awk", "mkdir", "rm", "cp",
                                "mv", "touch", "chmod", "wc", "du", "tree", "stat", "file", "open", "echo", "printf",
                                "diff", "jq", "xxd"})},
    }};
    const std::string prepared = " " + Text::lower(shortCommand(command, 400));
    for (const auto& [category, keywords] : categories)
        if (keywords.contains(prepared)) return category;
    return "other";
}
