#include "kit/llm/LLMReply.hpp"

#include "kit/json/JsonAccess.hpp"
#include "kit/redact/Redactor.hpp"
#include "kit/text/Text.hpp"
#include "platform/Log.hpp"

#include <string>

std::optional<nlohmann::json> llmReplyObject(std::string_view answer, const Redactor& redactor, Log& log) {
    const auto open = answer.find('{');
    const auto close = answer.rfind('}');
    std::optional<nlohmann::json> reply;
    if (open != std::string_view::npos && close != std::string_view::npos && close > open)
        reply = json(answer.substr(open, close - open + 1));
    if (!reply)
        log.write("RevedOzovez recap: unparsable LLM reply (" + std::to_string(Text::characterCount(answer)) +
                  " chars): " + Text::escapeControls(redactor(Text::suffix(answer, 160))));
    return reply;
}
