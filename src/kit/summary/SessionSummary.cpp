#include "kit/summary/SessionSummary.hpp"

#include <nlohmann/json.hpp>

#include "kit/json/JsonAccess.hpp"
#include "kit/json/JsonFields.hpp"
#include "kit/summary/Summarizer.hpp"

using Value = nlohmann::json;

// Found by JsonRead's list reader through its argument type, so not in the unnamed namespace.
static bool read(const Value& value, CommandCard& out) {
    auto card = CommandCard::fromJSON(value);
    if (!card) return false;
    out = std::move(*card);
    return true;
}

namespace {

using JsonFields::put;
using JsonRead::optional;
using JsonRead::required;

}  // namespace

Value CommandCard::toJSON() const {
    const CommandCard& card = *this;
    Value object = {{"id", card.id},           {"ts", card.ts},          {"category", card.category},
                    {"command", card.command}, {"full", card.full},      {"status", card.status},
                    {"output", card.output},   {"repeats", card.repeats}};
    put(object, "exit_code", card.exit_code);
    put(object, "duration_ms", card.duration_ms);
    return object;
}

Value SessionSummary::toJSON() const {
    const SessionSummary& summary = *this;
    Value cardList = Value::array();
    for (const auto& card : summary.cards) cardList.push_back(card.toJSON());
    Value object = {{"id", summary.id},         {"session", summary.session},   {"agent", summary.agent},
                    {"title", summary.title},   {"start", summary.start},       {"end", summary.end},
                    {"counts", summary.counts}, {"failures", summary.failures}, {"line", summary.line},
                    {"llm", summary.llm},       {"cards", std::move(cardList)}, {"running", summary.running}};
    put(object, "cwd_label", summary.cwd_label);
    put(object, "cost_usd", summary.cost_usd);
    put(object, "cost_estimated", summary.cost_estimated);
    put(object, "model", summary.model);
    put(object, "effort", summary.effort);
    put(object, "models", summary.models);
    put(object, "efforts", summary.efforts);
    put(object, "tokens_in", summary.tokens_in);
    put(object, "tokens_out", summary.tokens_out);
    put(object, "tokens_cache", summary.tokens_cache);
    put(object, "parent", summary.parent);
    put(object, "replies", summary.replies);
    return object;
}

std::optional<CommandCard> CommandCard::fromJSON(const Value& value) {
    if (!value.is_object()) return std::nullopt;
    CommandCard card;
    bool ok = required(value, "id", card.id) && required(value, "ts", card.ts) &&
              required(value, "category", card.category) && required(value, "command", card.command) &&
              required(value, "full", card.full) && required(value, "status", card.status) &&
              optional(value, "exit_code", card.exit_code) &&
              optional(value, "duration_ms", card.duration_ms) && required(value, "output", card.output) &&
              required(value, "repeats", card.repeats);
    if (!ok) return std::nullopt;
    return card;
}

std::optional<SessionSummary> SessionSummary::fromJSON(const Value& value) {
    if (!value.is_object()) return std::nullopt;
    SessionSummary s;
    bool ok = required(value, "id", s.id) && required(value, "session", s.session) &&
              required(value, "agent", s.agent) && required(value, "title", s.title) &&
              optional(value, "cwd_label", s.cwd_label) && required(value, "start", s.start) &&
              required(value, "end", s.end) && required(value, "counts", s.counts) &&
              required(value, "failures", s.failures) && optional(value, "cost_usd", s.cost_usd) &&
              optional(value, "cost_estimated", s.cost_estimated) && required(value, "line", s.line) &&
              required(value, "llm", s.llm) && required(value, "cards", s.cards) &&
              required(value, "running", s.running) && optional(value, "model", s.model) &&
              optional(value, "effort", s.effort) && optional(value, "models", s.models) &&
              optional(value, "efforts", s.efforts) && optional(value, "tokens_in", s.tokens_in) &&
              optional(value, "tokens_out", s.tokens_out) &&
              optional(value, "tokens_cache", s.tokens_cache) && optional(value, "parent", s.parent) &&
              optional(value, "replies", s.replies);
    if (!ok) return std::nullopt;
    return s;
}

nlohmann::json Summarizer::LLMOut::toJSON() const {
    Value object = {{"line", line}};
    put(object, "cards", cards);
    put(object, "replies", replies);
    return object;
}

std::optional<Summarizer::LLMOut> Summarizer::LLMOut::fromJSON(const Value& value) {
    if (!value.is_object()) return std::nullopt;
    LLMOut words;
    bool ok = required(value, "line", words.line) && optional(value, "cards", words.cards) &&
              optional(value, "replies", words.replies);
    if (!ok) return std::nullopt;
    return words;
}

std::optional<Summarizer::LLMOut> Summarizer::LLMOut::fromText(std::string_view text) {
    auto value = json(text);
    return value ? fromJSON(*value) : std::nullopt;
}
