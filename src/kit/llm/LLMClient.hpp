#pragma once
#include <cstdint>
#include <map>
#include <optional>
#include <string>

class Defaults;
class Http;
class Log;
class SecretStore;

// The one way the system asks a language model: a system text and a prompt in, the answer's
// text out. The key decides the service: "relay" the user's relay (the "llm.relay" setting, an
// https address; nothing is sent while it is empty), a key with Anthropic's prefix Anthropic's
// Messages API, any other stored key DeepSeek. Blocks the calling thread up to 180 s: never
// call it on the main loop. No log line holds a key, a prompt or an answer.
struct LLMEndpoints {
    std::string anthropic = "https://api.anthropic.com/v1/messages";
    std::string deepseek = "https://api.deepseek.com/chat/completions";
};

class LLMClient {
public:
    using Endpoints = LLMEndpoints;
    static constexpr const char* model = "claude-haiku-5-5";
    static constexpr const char* deepseekModel = "deepseek-chat";
    static constexpr const char* relayKey = "relay";
    static constexpr const char* keyAccount = "anthropic-api-key";

    // `environment`: the process's environment, of which ANTHROPIC_API_KEY is read.
    LLMClient(Http& http, SecretStore& secrets, const Defaults& defaults,
              std::map<std::string, std::string> environment, Log& log, Endpoints endpoints = {});

    // The answer's text, or nothing on any failure (logged).
    std::optional<std::string> complete(const std::string& key, const std::string& system, const std::string& prompt,
                                        std::int64_t maxTokens);
    // The stored key, else ANTHROPIC_API_KEY when it is an Anthropic key; trimmed, never one
    // holding white space or control characters.
    std::optional<std::string> apiKey() const;
    // apiKey(), else "relay".
    std::string llmKey() const;
    // Replaces the stored key in one write; the empty text removes it.
    void setAPIKey(const std::string& key);

private:
    std::optional<std::string> usable(const std::string& key, const char* from) const;

    Http& http_;
    SecretStore& secrets_;
    const Defaults& defaults_;
    std::map<std::string, std::string> environment_;
    Log& log_;
    Endpoints endpoints_;
};
