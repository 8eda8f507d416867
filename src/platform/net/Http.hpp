#pragma once
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// Requests to web services: the parse-health report, the update check, the LLM client.
// Every implementation keeps the same rules: https only (plain http to this computer's
// loopback alone, for tests), the peer's certificate verified, redirects not followed (a 3xx
// is the answer), no cookies, a time limit and a cap on the answer's size.
class Http {
public:
    struct Request {
        std::string method = "GET";
        std::string url;
        std::vector<std::pair<std::string, std::string>> headers;  // name, value
        std::string body;
        double timeoutSeconds = 30;
        std::size_t maxAnswerBytes = 1 << 20;
    };
    struct Answer {
        long status = 0;
        std::string body;
        // The body passed the request's cap: reading stopped there and `body` is empty.
        bool tooLarge = false;
    };
    struct Sent {
        std::optional<Answer> answer;
        // Without an answer, why: the transport's own description (curl's), "HTTP 0" for a
        // reply without an HTTP status, or why the URL is refused. Empty when an answer came.
        std::string error;
    };

    virtual ~Http() = default;

    // Sends one request and waits for its answer, at most the request's time limit. No answer,
    // and the error, when no HTTP answer came: a URL these rules refuse, no connection, a name,
    // TLS or timeout failure, or a peer closing without an answer. An answer past the cap gives
    // its status, marked `tooLarge`.
    virtual Sent send(const Request& request) = 0;

    // Why a URL may not be used ("not a URL", "not https", ...), or nothing when it may.
    static std::optional<std::string> refusal(std::string_view url);
};
