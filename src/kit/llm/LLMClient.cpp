#include "kit/llm/LLMClient.hpp"

#include "kit/json/JsonAccess.hpp"
#include "kit/text/Text.hpp"
#include "platform/Log.hpp"
#include "platform/files/Defaults.hpp"
#include "platform/files/SecretStore.hpp"
#include "platform/net/Http.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>

namespace {

using Json = nlohmann::json;

constexpr std::string_view anthropicPrefix = "sk-ant-";
constexpr double timeLimitSeconds = 180;
constexpr std::size_t answerCap = 4 << 20;

// Header-safe: no white space inside and no control character.
bool headerSafe(std::string_view key) {
    return std::none_of(key.begin(), key.end(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return byte <= 0x20 || byte == 0x7f;
    });
}

std::string anthropicBody(const std::string& system, const std::string& prompt, std::int64_t maxTokens) {
    return Json{{"model", LLMClient::model},
                {"max_tokens", maxTokens * 2},
                {"system", system},
                {"output_config", {{"effort", "low"}}},
                {"messages", Json::array({{{"role", "user"}, {"content", prompt}}})}}
        .dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::string deepseekBody(const std::string& system, const std::string& prompt, std::int64_t maxTokens) {
    return Json{{"model", LLMClient::deepseekModel},
                {"max_tokens", maxTokens},
                {"response_format", {{"type", "json_object"}}},
                {"messages", Json::array({{{"role", "system"}, {"content", system}},
                                          {{"role", "user"}, {"content", prompt}}})}}
        .dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::optional<std::string> anthropicText(const Json& reply) {
    if (reply.value("stop_reason", Json()) == "refusal") return std::nullopt;
    const auto content = reply.find("content");
    if (content == reply.end() || !content->is_array()) return std::nullopt;
    if (!std::all_of(content->begin(), content->end(), [](const Json& block) { return block.is_object(); }))
        return std::nullopt;
    std::string text;
    for (const Json& block : *content) {
        const auto part = block.find("text");
        if (block.value("type", Json()) == "text" && part != block.end() && part->is_string())
            text += part->get<std::string>();
    }
    return text;
}

std::string deepseekText(const Json& reply) {
    const auto choices = reply.find("choices");
    if (choices == reply.end() || !choices->is_array() || choices->empty()) return {};
    const Json& first = choices->front();
    if (!first.is_object() || !first.contains("message") || !first["message"].is_object()) return {};
    const Json& content = first["message"].value("content", Json());
    return content.is_string() ? content.get<std::string>() : std::string();
}

}  // namespace

LLMClient::LLMClient(Http& http, SecretStore& secrets, const Defaults& defaults,
                     std::map<std::string, std::string> environment, Log& log, Endpoints endpoints)
    : http_(http), secrets_(secrets), defaults_(defaults), environment_(std::move(environment)), log_(log),
      endpoints_(std::move(endpoints)) {}

std::optional<std::string> LLMClient::usable(const std::string& key, const char* from) const {
    std::string trimmed = Text::trim(key);
    if (trimmed.empty()) return std::nullopt;
    if (!headerSafe(trimmed)) {
        log_.write(std::string("RevedOzovez LLM: the key from ") + from + " holds white space or a control character; not used");
        return std::nullopt;
    }
    return trimmed;
}

std::optional<std::string> LLMClient::apiKey() const {
    if (auto stored = secrets_.read(keyAccount))
        if (auto key = usable(*stored, "the secret store")) return key;
    const auto env = environment_.find("ANTHROPIC_API_KEY");
    if (env == environment_.end()) return std::nullopt;
    auto key = usable(env->second, "ANTHROPIC_API_KEY");
    if (key && !key->starts_with(anthropicPrefix)) {
        // Only an Anthropic key goes to Anthropic; another form would reach a third party.
        log_.write("RevedOzovez LLM: ANTHROPIC_API_KEY is not an Anthropic key; not used");
        return std::nullopt;
    }
    return key;
}

std::string LLMClient::llmKey() const { return apiKey().value_or(relayKey); }

void LLMClient::setAPIKey(const std::string& key) {
    const std::string trimmed = Text::trim(key);
    if (trimmed.empty()) {
        if (!secrets_.remove(keyAccount)) log_.write("RevedOzovez LLM: the stored key could not be removed");
        return;
    }
    if (!headerSafe(trimmed)) {
        log_.write("RevedOzovez LLM: a key holding white space or a control character was not stored");
        return;
    }
    if (!secrets_.write(keyAccount, trimmed)) log_.write("RevedOzovez LLM: the key could not be stored");
}

std::optional<std::string> LLMClient::complete(const std::string& key, const std::string& system,
                                               const std::string& prompt, std::int64_t maxTokens) {
    Http::Request request;
    request.method = "POST";
    request.timeoutSeconds = timeLimitSeconds;
    request.maxAnswerBytes = answerCap;
    request.headers = {{"content-type", "application/json"}};
    bool anthropicFormat = true;
    if (key == relayKey) {
        const auto relay = defaults_.get("llm.relay");
        const std::string base = relay && relay->is_string() ? relay->get<std::string>() : "";
        if (base.empty()) {
            log_.write("RevedOzovez LLM: no relay set");
            return std::nullopt;
        }
        request.url = base + "/v1/messages";
        request.body = anthropicBody(system, prompt, maxTokens);
    } else {
        if (key.empty() || !headerSafe(key)) {
            log_.write("RevedOzovez LLM: no usable key");
            return std::nullopt;
        }
        if (key.starts_with(anthropicPrefix)) {
            request.url = endpoints_.anthropic;
            request.headers.push_back({"x-api-key", key});
            request.headers.push_back({"anthropic-version", "2023-06-01"});
            request.body = anthropicBody(system, prompt, maxTokens);
        } else {
            anthropicFormat = false;
            request.url = endpoints_.deepseek;
            request.headers.push_back({"Authorization", "Bearer " + key});
            request.body = deepseekBody(system, prompt, maxTokens);
        }
    }
    if (const auto refused = Http::refusal(request.url)) {
        log_.write("RevedOzovez LLM: " + *refused);
        return std::nullopt;
    }

    const auto sent = http_.send(request);
    const auto& answer = sent.answer;
    if (!answer) {
        log_.write("RevedOzovez LLM: " + sent.error);
        return std::nullopt;
    }
    if (answer->status != 200) {
        log_.write("RevedOzovez LLM: HTTP " + std::to_string(answer->status));
        return std::nullopt;
    }
    if (answer->tooLarge) {
        log_.write("RevedOzovez LLM: answer too large");
        return std::nullopt;
    }
    const auto parsed = json(answer->body);  // depth-limited, objects only
    if (!parsed) {
        log_.write("RevedOzovez LLM: HTTP 200");
        return std::nullopt;
    }
    return anthropicFormat ? anthropicText(*parsed) : std::optional<std::string>(deepseekText(*parsed));
}
