#include "kit/llm/SessionWords.hpp"

#include "kit/json/JSON.hpp"
#include "kit/llm/LLMClient.hpp"
#include "kit/llm/LLMReply.hpp"
#include "kit/recap/Lists.hpp"
#include "kit/redact/Redactor.hpp"
#include "kit/store/Store.hpp"
#include "kit/summary/CommandText.hpp"
#include "kit/text/Text.hpp"
#include "kit/time/LocalCalendar.hpp"
#include "platform/Log.hpp"

#include <algorithm>

namespace SessionWords {

namespace {

constexpr std::string_view system =
    "You summarise what an AI coding or computer-use agent did, for a timeline on a phone.\n"
    "Reply with JSON only: {\"line\":\"<at most 12 words, lower-case verbs, concrete, e.g. 'ran the tests, 3 "
    "failed, fixed the parser, all green'>\",\"cards\":{\"<CMD id>\":\"<at most 8 words on that command's output, "
    "only for failed, test and build commands>\"},\"replies\":{\"<REPLY id>\":\"<the agent's answer in at most 20 "
    "words, plain, in the language it was written in, the gist, no markdown, links or ids>\"}}\n"
    "Never include secrets, paths to home directories or personal data.";

constexpr std::size_t maxEvents = 400;
constexpr std::int64_t settledMs = 120'000;

std::string text(const Event& event, const std::string& key) { return textAt(event.detail, key).value_or(""); }

std::string oneLine(std::string text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) out += c == '\n' ? std::string(" \u23ce ") : std::string(1, c);
    return out;
}

// A detail number as a whole number; 0 when absent, not a number, not finite or beyond 64 bits.
std::int64_t whole(const Event& event, const std::string& key) {
    return Recap::wholeNumber(numberAt(event.detail, key).value_or(0));
}

bool commentary(const Event& event) { return textAt(event.detail, "phase") == "commentary"; }

std::optional<std::string> line(const Event& event, const std::set<std::string>& cardIDs,
                                const std::set<std::string>& replies, const Redactor& redactor) {
    const std::string& type = event.type;
    if (type == "prompt") return "USER: " + redactor.clip(text(event, "text"), 200);
    if (type == "terminal") {
        if (!cardIDs.contains(event.id)) return std::nullopt;
        std::string out = "CMD[" + event.id + "] " + shortCommand(text(event, "command"), 120) + " \u2192 " + event.status;
        // A code beyond 64 bits or not finite has no whole number: it is left out.
        if (const auto code = numberAt(event.detail, "exit_code"); code && Recap::fitsInt64(*code))
            out += " exit " + std::to_string(Recap::wholeNumber(*code));
        const std::string category = text(event, "category");
        if (event.status == "error" || category == "test" || category == "build")
            out += " | " + redactor.clip(oneLine(text(event, "stdout_tail") + " " + text(event, "stderr_tail")), 300);
        return out;
    }
    if (type == "message") {
        if (replies.contains(event.id))
            return "REPLY[" + event.id + "]: " + redactor.clip(oneLine(text(event, "text")), 900);
        if (commentary(event)) return std::nullopt;
        return "AGENT: " + redactor.clip(text(event, "text"), 160);
    }
    if (type == "click" || type == "type" || type == "key" || type == "app_open" || type == "web")
        return Text::upper(type) + " " + event.app.value_or("") + " " + event.title.value_or(event.target.value_or(""));
    if (type == "file_edit")
        return "EDIT " + event.target.value_or("") + " +" + std::to_string(whole(event, "added")) + "/-" +
               std::to_string(whole(event, "removed"));
    return std::nullopt;
}

std::map<std::string, std::string> cut(const std::map<std::string, std::string>& texts, std::size_t n,
                                       const Redactor& redactor) {
    std::map<std::string, std::string> out;
    for (const auto& [key, value] : texts) out[key] = redactor.clip(value, n);
    return out;
}

}  // namespace

std::set<std::string> replyIDs(const std::vector<Event>& events) {
    std::set<std::string> out;
    std::optional<std::string> candidate;
    for (const Event& event : events) {
        if (event.type == "message" && !commentary(event)) {
            if (!text(event, "text").empty()) candidate = event.id;
        } else if (event.type == "prompt" && candidate) {
            out.insert(*candidate);
            candidate.reset();
        }
    }
    if (candidate) out.insert(*candidate);
    return out;
}

std::string digest(const SessionSummary& summary, const std::vector<Event>& events, const Redactor& redactor) {
    std::set<std::string> cardIDs;
    for (const CommandCard& card : summary.cards) cardIDs.insert(card.id);
    const std::set<std::string> replies = replyIDs(events);
    std::string out = "Agent: " + summary.agent + ". Project: " + summary.cwd_label.value_or("?") +
                      ". Title: " + summary.title + ".";
    for (std::size_t i = 0; i < events.size() && i < maxEvents; ++i)
        if (auto next = line(events[i], cardIDs, replies, redactor)) out += "\n" + *next;
    return redactor(out);
}

std::optional<Summarizer::LLMOut> callLLM(LLMClient& client, const Redactor& redactor, Log& log, const std::string& key,
                                          const std::string& prompt) {
    const auto answer = client.complete(key, std::string(system), prompt, 1500);
    if (!answer) return std::nullopt;
    const auto object = llmReplyObject(*answer, redactor, log);
    if (!object) return std::nullopt;
    auto words = Summarizer::LLMOut::fromJSON(*object);
    if (!words) {
        log.write("RevedOzovez recap: LLM session words without a \"line\" text or with maps of texts");
        return std::nullopt;
    }
    words->line = redactor.clip(words->line, 120);
    if (words->cards) words->cards = cut(*words->cards, 80, redactor);
    if (words->replies) words->replies = cut(*words->replies, 180, redactor);
    return words;
}

int refreshLLM(const Summarizer& summarizer, LLMClient& client, const Redactor& redactor, Log& log, Date date) {
    const std::string key = client.llmKey();
    const Summarizer::Day day = summarizer.day(date);
    Store& store = summarizer.store();
    int stored = 0;
    for (const SessionSummary& summary : day.blocks) {
        if (summary.running) continue;
        const auto found = day.events.find(summary.id);
        if (found == day.events.end() || found->second.size() < 3) continue;
        const std::vector<Event>& events = found->second;
        const Date now = summarizer.calendar().now();
        if (now.ms - Time::parse(summary.end).value_or(now).ms <= settledMs) continue;
        const auto running = std::count_if(events.begin(), events.end(), [](const Event& e) { return e.status == "running"; });
        const std::string sig = "r2-" + std::to_string(events.size()) + "-" + summary.end + "-" + std::to_string(running);
        if (const auto cached = store.summary(summary.id); cached && cached->sig == sig) continue;

        const auto words = callLLM(client, redactor, log, key, digest(summary, events, redactor));
        if (words && store.setSummary(summary.id, sig, jsonText(words->toJSON()))) ++stored;
    }
    return stored;
}

}  // namespace SessionWords
