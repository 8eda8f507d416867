#include "kit/Shared.hpp"

#include "kit/Regex.hpp"
#include "kit/Text.hpp"

#include <nlohmann/json.hpp>

#include <array>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <utility>

namespace {

// Compiled patterns by their text; a pattern that does not compile is kept too, as invalid.
std::shared_ptr<const Regex> compiled(std::string_view pattern) {
    constexpr std::size_t maxKept = 64;
    static std::mutex lock;
    static std::map<std::string, std::shared_ptr<const Regex>, std::less<>> kept;
    {
        std::lock_guard guard(lock);
        if (const auto found = kept.find(pattern); found != kept.end()) return found->second;
    }
    auto regex = std::make_shared<const Regex>(pattern);
    std::lock_guard guard(lock);
    if (kept.size() < maxKept) kept.emplace(pattern, regex);
    return regex;
}

}  // namespace

std::optional<std::string> firstMatch(std::string_view text, std::string_view pattern, int group) {
    const auto match = compiled(pattern)->firstMatch(text);
    if (!match || group < 0 || static_cast<std::size_t>(group) >= match->groups.size()) return std::nullopt;
    return match->groups[static_cast<std::size_t>(group)];
}

std::string basename(std::string_view path) {
    const std::size_t last = path.find_last_not_of('/');
    if (last == std::string_view::npos) return path.empty() ? "" : "/";
    const std::string_view trimmed = path.substr(0, last + 1);
    const std::size_t slash = trimmed.rfind('/');
    return std::string(slash == std::string_view::npos ? trimmed : trimmed.substr(slash + 1));
}

std::string expandTilde(std::string_view path, std::string_view home) {
    if (path == "~" || path.starts_with("~/")) return std::string(home) + std::string(path.substr(1));
    return std::string(path);
}

std::vector<std::string> folderEntries(const std::string& folder) {
    std::vector<std::string> entries;
    std::error_code error;
    for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end; it.increment(error))
        entries.push_back(folder + "/" + it->path().filename().string());
    return entries;
}

const nlohmann::json& member(const nlohmann::json& value, std::string_view key) {
    static const nlohmann::json missing;
    if (!value.is_object()) return missing;
    const auto found = value.find(key);
    return found == value.end() ? missing : *found;
}

std::optional<std::string> str(const nlohmann::json& value) {
    if (!value.is_string()) return std::nullopt;
    return value.get<std::string>();
}

std::optional<std::string> str(const nlohmann::json* value) {
    return value ? str(*value) : std::nullopt;
}

std::optional<std::string> str(const nlohmann::json& value, std::string_view key) {
    return str(member(value, key));
}

std::optional<double> num(const nlohmann::json& value) {
    if (value.is_boolean()) return value.get<bool>() ? 1.0 : 0.0;
    if (!value.is_number()) return std::nullopt;
    return value.get<double>();
}

std::optional<double> num(const nlohmann::json* value) {
    return value ? num(*value) : std::nullopt;
}

std::optional<double> num(const nlohmann::json& value, std::string_view key) {
    return num(member(value, key));
}

std::optional<nlohmann::json> jsonValue(std::optional<std::string_view> text) {
    if (!text) return std::nullopt;
    return boundedJson(*text);
}

std::optional<nlohmann::json> json(std::optional<std::string_view> text) {
    auto value = jsonValue(text);
    if (!value || !value->is_object()) return std::nullopt;
    return value;
}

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
    const std::string trimmed = Text::trim(command);
    const std::string text = withoutLeadingCd(firstLine(trimmed));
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
