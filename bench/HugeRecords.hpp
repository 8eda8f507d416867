#pragma once
// Claude Code transcript lines around one huge record, for the benchmarks that read them: a
// command's output, which Claude Code writes twice (half in the message's tool result, half in
// the record's "toolUseResult") as a long `cat` gives it, and a text the user pasted.
#include <cstddef>
#include <string>

namespace HugeRecords {

// The prompt and the call before the huge record, each line with its line feed.
inline std::string before() {
    return R"({"type":"user","sessionId":"s","uuid":"u0","timestamp":"2026-01-02T10:00:00.000Z","message":{"role":"user","content":"list the sizes"}})" "\n"
           R"({"type":"assistant","sessionId":"s","uuid":"u1","timestamp":"2026-01-02T10:00:00.500Z","message":{"id":"msg_1","role":"assistant","model":"m","content":[{"type":"tool_use","id":"toolu_1","name":"Bash","input":{"command":"cat sizes.cpp"}}],"usage":{"input_tokens":1,"output_tokens":1}}})" "\n";
}

// Source code as a JSON string holds it, escapes and all, of a little under `size` bytes.
inline std::string code(std::size_t size) {
    const std::string unit = R"(    for (const auto& entry : entries) total += entry.size(); // \"sum\"\n)";
    std::string text;
    while (text.size() + unit.size() < size) text += unit;
    return text;
}

// The command's result, of a little under `size` bytes, without its line feed.
inline std::string commandOutput(std::size_t size) {
    const std::string head = R"({"type":"user","sessionId":"s","uuid":"u2","timestamp":"2026-01-02T10:00:01.000Z","message":{"role":"user","content":[{"type":"tool_result","tool_use_id":"toolu_1","content":")";
    const std::string middle = R"("}]},"toolUseResult":{"stdout":")";
    const std::string end = R"(","stderr":"","interrupted":false}})";
    const std::string text = code((size - head.size() - middle.size() - end.size()) / 2);
    return head + text + middle + text + end;
}

// A prompt of pasted code, of a little under `size` bytes, without its line feed.
inline std::string pastedPrompt(std::size_t size) {
    const std::string head = R"({"type":"user","sessionId":"s","uuid":"u2","timestamp":"2026-01-02T10:00:01.000Z","message":{"role":"user","content":")";
    const std::string end = R"("}})";
    return head + code(size - head.size() - end.size()) + end;
}

// The reply after the huge record, with its line feed.
inline std::string after() {
    return R"({"type":"assistant","sessionId":"s","uuid":"u3","timestamp":"2026-01-02T10:00:02.000Z","message":{"id":"msg_2","role":"assistant","model":"m","content":[{"type":"text","text":"done"}],"usage":{"input_tokens":1,"output_tokens":1}}})" "\n";
}

}  // namespace HugeRecords
