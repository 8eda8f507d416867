#include "core/control/Control.hpp"
#include "core/control/UnixSocket.hpp"

#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <memory>

namespace Control {
namespace {

using nlohmann::json;

// Everything up to the first newline, or to the end when the server closed first; nothing
// when the deadline came first.
std::optional<std::string> readReply(int descriptor, std::chrono::steady_clock::time_point deadline) {
    std::string reply;
    auto buffer = std::make_unique<char[]>(UnixSocket::readChunk);
    while (reply.find('\n') == std::string::npos) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        pollfd readable{descriptor, POLLIN, 0};
        const int ready = ::poll(&readable, 1, int(std::max<std::int64_t>(left.count(), 0)));
        if (ready < 0 && errno == EINTR) continue;
        if (ready == 0) return std::nullopt;
        const long received = UnixSocket::receive(descriptor, buffer.get(), UnixSocket::readChunk);
        if (received < 0 && errno == EAGAIN) continue;
        if (received <= 0) break;
        reply.append(buffer.get(), std::size_t(received));
    }
    return reply.substr(0, reply.find('\n'));
}

std::optional<Answer> answerOf(const json& reply) {
    if (!reply.is_object()) return std::nullopt;
    auto result = reply.find("result");
    if (result == reply.end() || !result->is_object()) return std::nullopt;
    Answer answer;
    auto content = result->find("content");
    if (content != result->end() && content->is_array()) {
        bool first = true;
        for (const json& item : *content) {
            if (!item.is_object() || !item.contains("text") || !item["text"].is_string()) continue;
            if (!first) answer.text += "\n";
            answer.text += item["text"].get<std::string>();
            first = false;
        }
    }
    auto isError = result->find("isError");
    answer.isError = isError != result->end() && isError->is_boolean() && isError->get<bool>();
    return answer;
}

}  // namespace

Asked ask(const std::string& path, const std::string& tool, const json& arguments, double seconds) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                                                  std::chrono::duration<double>(seconds));
    bool busy = false;
    UnixSocket::Descriptor socket = UnixSocket::connect(path, &busy);
    if (!socket.valid()) return {.reached = busy};
    json request{{"jsonrpc", "2.0"},
                 {"id", 1},
                 {"method", "tools/call"},
                 {"params", {{"name", tool}, {"arguments", arguments.is_object() ? arguments : json::object()}}}};
    std::string line;
    try {
        line = request.dump() + "\n";
    } catch (const json::exception&) {
        return {.reached = true};
    }
    if (!UnixSocket::sendAll(socket.get(), line)) return {.reached = true};
    const auto reply = readReply(socket.get(), deadline);
    if (!reply) return {.reached = true, .timedOut = true};
    return {answerOf(json::parse(*reply, nullptr, false)), true};
}

}  // namespace Control
