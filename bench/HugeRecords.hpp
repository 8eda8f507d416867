#pragma once
// Claude Code transcript lines around one huge record, for the benchmarks that read them: a
// command's output, which Claude Code writes twice (half in the message's tool result, half in
// the record's "toolUseResult") as a long `cat` gives it or in one line, a text the user pasted
// (code, one letter repeated, accented letters or line breaks as JSON escapes them, random
// letters and digits), a command that writes a file through a here-document, and lines cut
// inside a prompt.
#include <cstddef>
#include <random>
#include <string>

namespace HugeRecords {

// The prompt and the call before the huge record, each line with its line feed.
inline std::string before() {
    return R"({"type":"user","sessionId":"s","uuid":"u0","timestamp":"2026-01-02T10:00:00.000Z","message":{"role":"user","content":"list the sizes"}})" "\n"
           R"({"type":"assistant","sessionId":"s","uuid":"u1","timestamp":"2026-01-02T10:00:00.500Z","message":{"id":"msg_1","role":"assistant","model":"m","content":[{"type":"tool_use","id":"toolu_1","name":"Bash","input":{"command":"cat sizes.cpp"}}],"usage":{"input_tokens":1,"output_tokens":1}}})" "\n";
}

// `unit` repeated to a little under `size` bytes.
inline std::string repeated(const std::string& unit, std::size_t size) {
    std::string text;
    text.reserve(size);
    while (text.size() + unit.size() < size) text += unit;
    return text;
}

// Source code as a JSON string holds it, escapes and all, of a little under `size` bytes.
inline std::string code(std::size_t size) {
    return repeated(R"(    for (const auto& entry : entries) total += entry.size(); // \"sum\"\n)", size);
}

// The command's result, of a little under `size` bytes, its output (as JSON holds it) made by
// `text`, without its line feed.
inline std::string output(std::size_t size, std::string (*text)(std::size_t)) {
    const std::string head = R"({"type":"user","sessionId":"s","uuid":"u2","timestamp":"2026-01-02T10:00:01.000Z","message":{"role":"user","content":[{"type":"tool_result","tool_use_id":"toolu_1","content":")";
    const std::string middle = R"("}]},"toolUseResult":{"stdout":")";
    const std::string end = R"(","stderr":"","interrupted":false}})";
    const std::string printed = text((size - head.size() - middle.size() - end.size()) / 2);
    return head + printed + middle + printed + end;
}

inline std::string commandOutput(std::size_t size) { return output(size, code); }

// Output of one line, as minified JSON prints it: no line break anywhere.
inline std::string oneLineOutput(std::size_t size) {
    return output(size, [](std::size_t n) { return repeated(R"({\"id\":12,\"name\":\"entry\",\"size\":4096},)", n); });
}

// A prompt of a little under `size` bytes, its text (as JSON holds it) made by `text`, without
// its line feed.
inline std::string prompt(std::size_t size, std::string (*text)(std::size_t)) {
    const std::string head = R"({"type":"user","sessionId":"s","uuid":"u2","timestamp":"2026-01-02T10:00:01.000Z","message":{"role":"user","content":")";
    const std::string end = R"("}})";
    return head + text(size - head.size() - end.size()) + end;
}

inline std::string pastedPrompt(std::size_t size) { return prompt(size, code); }

// One letter repeated: a single word of the whole size, no blank in it.
inline std::string letterPrompt(std::size_t size) {
    return prompt(size, [](std::size_t n) { return std::string(n, 'a'); });
}

// Accented letters, each escaped as JSON may write it (six bytes for two).
inline std::string accentPrompt(std::size_t size) {
    return prompt(size, [](std::size_t n) { return repeated(R"(\u00e9)", n); });
}

// Mostly line breaks, escaped (two bytes for one): a letter and seven of them, again and again.
inline std::string lineBreakPrompt(std::size_t size) {
    return prompt(size, [](std::size_t n) { return repeated(R"(x\n\n\n\n\n\n\n)", n); });
}

// Random letters and digits with "_" every 100 characters: one run of token characters, the
// whole size long, that holds no long base64 run.
inline std::string tokenPrompt(std::size_t size) {
    return prompt(size, [](std::size_t n) {
        static constexpr std::string_view alnum = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
        std::mt19937 random(62);
        std::uniform_int_distribution<std::size_t> pick(0, alnum.size() - 1);
        std::string text(n, '_');
        for (std::size_t i = 0; i < n; ++i)
            if (i % 100 != 99) text[i] = alnum[pick(random)];
        return text;
    });
}

// A vendor's key and a label's value, again and again: a placeholder and a hole for each few
// dozen bytes.
inline std::string keyLikePrompt(std::size_t size) {
    return prompt(size, [](std::size_t n) {
        return repeated("sk-ant-api03-Zq8xL2mN4pR7vB9kT3wY6hJ1cF5dG0sAaB3dE5gH7jK9mN1pQ3sT5vW7yZ9bC1dF2gH4 password: hunter2 ", n);
    });
}

// A line cut inside its prompt's text, as a writer stopped in the middle would leave it.
inline std::string cutPrompt(std::size_t size) {
    std::string line = pastedPrompt(size);
    line.resize(line.size() - 10);
    return line;
}

// A line cut inside an escape of its prompt's text: after a backslash, "u" and two digits.
inline std::string cutEscapePrompt(std::size_t size) {
    std::string line = accentPrompt(size);
    line.resize(line.rfind("\\u") + 4);
    return line;
}

// A call whose input is huge: a command writing source code to a file through a here-document,
// of a little under `size` bytes, without its line feed.
inline std::string toolInput(std::size_t size) {
    const std::string head = R"({"type":"assistant","sessionId":"s","uuid":"u2","timestamp":"2026-01-02T10:00:01.000Z","message":{"id":"msg_3","role":"assistant","model":"m","content":[{"type":"tool_use","id":"toolu_2","name":"Bash","input":{"command":"cat > sizes.cpp <<'EOF'\n)";
    const std::string end = R"(EOF"}}],"usage":{"input_tokens":1,"output_tokens":1}}})";
    return head + code(size - head.size() - end.size()) + end;
}

// The reply after the huge record, with its line feed.
inline std::string after() {
    return R"({"type":"assistant","sessionId":"s","uuid":"u3","timestamp":"2026-01-02T10:00:02.000Z","message":{"id":"msg_2","role":"assistant","model":"m","content":[{"type":"text","text":"done"}],"usage":{"input_tokens":1,"output_tokens":1}}})" "\n";
}

}  // namespace HugeRecords
