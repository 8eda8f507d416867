#pragma once
#include <nlohmann/json.hpp>

#include <optional>
#include <string_view>

class Log;
class Redactor;

// The JSON object of an LLM's answer: the text from its first "{" through its last "}", so that
// prose around it does not matter. Nothing when there is no such span or it is not one JSON
// object; then `log` gets the answer's length and its last 160 characters, redacted, control
// characters escaped.
std::optional<nlohmann::json> llmReplyObject(std::string_view answer, const Redactor& redactor, Log& log);
