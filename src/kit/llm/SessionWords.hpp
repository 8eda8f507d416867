#pragma once
#include "kit/store/Event.hpp"
#include "kit/summary/SessionSummary.hpp"
#include "kit/summary/Summarizer.hpp"
#include "kit/time/Time.hpp"

#include <optional>
#include <set>
#include <string>
#include <vector>

class LLMClient;
class Log;
class Redactor;

// LLM-written words for the day's session segments: a line, a few words on each command card's
// output and the gist of each reply, cached in the store's summaries under the segment's id,
// where Summarizer::day lays them over the rule-made ones.
namespace SessionWords {

// Asks for the words of every settled segment of the local day holding `date` (finished, 3
// events or more, ended over 120 s ago) whose cached words describe another state of it, one
// request at a time. The number of rows the store committed. Blocks while the requests run.
int refreshLLM(const Summarizer& summarizer, LLMClient& client, const Redactor& redactor, Log& log, Date date);

// The ids of the agent's replies: the last non-empty, non-commentary message before each prompt
// and at the end.
std::set<std::string> replyIDs(const std::vector<Event>& events);

// The prompt for a segment: a line on the agent, project and title, then one line per event of
// the first 400 that tells something (prompts, carded commands, replies, messages, computer use,
// edits), every text cut, the whole redacted.
std::string digest(const SessionSummary& summary, const std::vector<Event>& events, const Redactor& redactor);

// The words the LLM gives for `prompt`, cut and redacted; nothing without an answer holding an
// object with a "line" text.
std::optional<Summarizer::LLMOut> callLLM(LLMClient& client, const Redactor& redactor, Log& log, const std::string& key,
                                          const std::string& prompt);

}  // namespace SessionWords
