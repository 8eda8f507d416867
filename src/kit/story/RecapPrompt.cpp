#include "kit/story/RecapPrompt.hpp"

#include "kit/json/JSON.hpp"
#include "kit/recap/Lists.hpp"
#include "kit/story/Catalog.hpp"
#include "kit/story/Story.hpp"

namespace Recap {

namespace {

constexpr std::string_view brief =
    "You art-direct a short vertical recap video, about 45 seconds, of what the user's AI agents did on their "
    "computer today. Compose 7 to 10 scenes. Each scene is one component tree of the form "
    "{\"t\":\"<type>\",\"p\":{...props...},\"c\":[children]}, with \"c\" only where children are allowed. The first "
    "scene opens with a Kicker and a Headline; the last closes with a payoff, and Confetti and Fireworks belong only "
    "there. Tell a story with an arc: what happened and where, the drama of errors turning into fixes and red "
    "turning green, the agents and tools at work, then the payoff. Use at least 15 distinct component types and at "
    "least 4 tappable cards (ProjectCards, AgentCards, PRList, ErrorList, HotFiles, SessionList, QuoteCard, "
    "Chapters, GitStory, TopCommands, DiffStat). Use comparisons (DeltaStat, Streak, Compare, Leaderboard) only when "
    "the prev_* and streak facts are non-zero.\nCOMPONENTS (grouped by family):\n";

constexpr std::string_view rules =
    ").\nRules: never repeat data. Each topic (commands, git, files, projects, time of day, screenshots, apps and "
    "sites, tests and errors, sessions, agents) appears in one scene only, and each number once in the whole recap; "
    "a repeat is dropped. One idea per scene: a Kicker or Headline, exactly one data component, at most one "
    "supporting line or StatRow; a second chart or list is dropped. At most 6 components per scene and a depth of "
    "at most 4. At most 2 BigNumber scenes. Every scene needs a Caption or Headline. Captions have at most 10 words "
    "and are about this day. A scene without a data component is cut. Prefer the rich composites GitStory, "
    "TopCommands, DiffStat, TestBoard, AppBubbles and ScreenshotStack: they receive full lists, scroll and can be "
    "tapped on the phone. No emojis, secrets, file paths or personal names.\n"
    "Reply with JSON only: {\"title\":\"<\u22646 words>\",\"palette\":\"...\",\"mood\":\"...\",\"scenes\":"
    "[{\"duration\":<3000-8000>,\"accent\":0|1,\"root\":{...}}]}";

template <class Names>
std::string joined(const Names& names) {
    std::string out;
    for (const auto& name : names) out += (out.empty() ? "" : ",") + std::string(name);
    return out;
}

}  // namespace

std::string systemV2(std::int64_t seed) {
    return std::string(brief) + Catalog::manifest() +
           "\nNUMBERS: for numeric props write \"$facts.<field>\" (resolved for you). Numbers inside text only if "
           "they appear in FACTS, and about that scene's data.\n"
           "LISTS: a prop shown as bind:a|b takes {\"bind\":\"<source>\"} \u2014 never write list rows yourself.\n"
           "STYLE: pick \"palette\" from [" +
           joined(palettes) + "] and \"mood\" from [" + joined(moods) +
           "] to fit the day's character. Vary structure, order and components between days (style seed: " +
           std::to_string(seed) + std::string(rules);
}

std::string promptV2(const Facts& facts) {
    Facts copy = facts;
    copy.frames.clear();
    copy.stream = firstOf(std::move(copy.stream), 12);
    copy.top_files = firstOf(std::move(copy.top_files), 5);
    if (copy.git_log.size() > 10) copy.git_log.erase(copy.git_log.begin(), copy.git_log.end() - 10);
    for (CmdGroup& group : copy.top_commands) group.samples = firstOf(std::move(group.samples), 2);
    return "FACTS:\n" + jsonText(copy.toJSON());
}

std::string daySignature(const Facts& facts) {
    return std::to_string(facts.sessions) + "-" + std::to_string(facts.commands) + "-" + std::to_string(facts.files) +
           "-" + std::to_string(facts.screenshots) + "-" + std::to_string(facts.prompts);
}

}  // namespace Recap
