#include "kit/recap/GitLog.hpp"

#include "kit/store/Event.hpp"
#include "kit/summary/SessionSummary.hpp"
#include "kit/text/Clip.hpp"
#include "kit/text/Regex.hpp"
#include "kit/time/LocalCalendar.hpp"

#include <map>

namespace Recap {

namespace {

constexpr std::size_t maxMoments = 24;

struct Patterns {
    Regex commit{R"(git\s+commit[^\n;&|]*?\s-[a-zA-Z]*m\s+(["'])([^\n]+?)\1)"};
    Regex branch{R"(git\s+(?:checkout\s+-b|switch\s+-c)\s+([\w./-]+))"};
    Regex pullGate{R"(git\s+pull\b)"};
    Regex pullTarget{R"(git\s+pull(?:\s+--?\S+)*\s+(\S+(?:\s+[\w./-]+)?))"};
    Regex pullSummary{R"((\d+ files? changed[^\n|]*))"};
    Regex pushGate{R"(git\s+push\b)"};
    Regex pushedRefs{R"(([0-9a-f]{7,}\.\.[0-9a-f]{7,})\s+(\S+)\s+->\s+(\S+))"};
    Regex pushTarget{R"(git\s+push(?:\s+-\S+)*\s+(\S+(?:\s+[\w./:-]+)?))"};
    Regex prCreate{R"(gh\s+pr\s+create)"};
    Regex prTitle{R"(--title\s+["']([^"']+))"};
    Regex prNumber{R"(/pull/(\d+))"};
    Regex prMerge{R"(gh\s+pr\s+merge)"};
    Regex mergedNumber{R"(merge\s+(\d+))"};
};

const Patterns& patterns() {
    static const Patterns compiled;
    return compiled;
}

// Every match, left to right: the whole match first, then each group (empty when it took no
// part).
std::vector<std::vector<std::string>> all(std::string_view text, const Regex& pattern) {
    std::vector<std::vector<std::string>> out;
    for (auto& match : pattern.allMatches(text)) {
        auto& groups = out.emplace_back();
        for (auto& group : match.groups) groups.push_back(group.value_or(""));
    }
    return out;
}

// Group `group` of the first match, absent when nothing matches.
std::optional<std::string> first(std::string_view text, const Regex& pattern, std::size_t group) {
    auto match = pattern.firstMatch(text);
    if (!match || group >= match->groups.size()) return std::nullopt;
    return match->groups[group];
}

void replaceAll(std::string& text, std::string_view from, std::string_view to) {
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
}

std::optional<std::string> cutDetail(const std::optional<std::string>& detail) {
    if (!detail) return std::nullopt;
    return clip(*detail, 60);
}

}  // namespace

std::vector<GitItem> gitLog(const std::vector<const Event*>& events, const std::vector<const SessionSummary*>& blocks,
                            const LocalCalendar& calendar) {
    const Patterns& p = patterns();
    std::map<std::string, std::optional<std::string>> projects;
    for (const SessionSummary* block : blocks) projects.try_emplace(block->session, block->cwd_label);

    std::vector<GitItem> moments;
    for (const Event* listed : events) {
        const Event& event = *listed;
        if (event.type != "terminal") continue;
        const std::string command = textAt(event.detail, "command").value_or("");
        const std::string output = textAt(event.detail, "stdout_tail").value_or("");
        if (command.find("git ") == std::string::npos && command.find("gh pr") == std::string::npos) continue;

        const auto found = projects.find(event.session);
        const std::optional<std::string> project = found == projects.end() ? std::nullopt : found->second;
        const std::string at = calendar.timeOfDay(event.start());
        const bool ok = event.status != "error";
        auto add = [&](std::string kind, const std::string& title, std::optional<std::string> detail) {
            moments.push_back({std::move(kind), clip(title, 90), project, at, cutDetail(detail), ok});
        };

        for (const auto& m : all(command, p.commit)) add("commit", m[2], std::nullopt);
        for (const auto& m : all(command, p.branch)) add("branch", m[1], "new branch");
        if (p.pullGate.contains(command)) {
            const auto target = first(command, p.pullTarget, 1);
            std::optional<std::string> detail;
            if (output.find("Already up to date") != std::string::npos) {
                detail = "already up to date";
            } else if (auto summary = first(output, p.pullSummary, 1)) {
                replaceAll(*summary, " insertions(+)", "+");
                replaceAll(*summary, " insertion(+)", "+");
                replaceAll(*summary, " deletions(-)", "\u2212");
                replaceAll(*summary, " deletion(-)", "\u2212");
                detail = std::move(summary);
            }
            add("pull", "pulled " + (target ? *target : std::string("from upstream")), detail);
        }
        if (p.pushGate.contains(command)) {
            const auto refs = all(output, p.pushedRefs);
            for (const auto& m : refs)
                add("push", m[2] == m[3] ? "pushed " + m[2] : "pushed " + m[2] + " \u2192 " + m[3], m[1]);
            if (refs.empty()) {
                const auto target = first(command, p.pushTarget, 1);
                const bool newBranch = output.find("new branch") != std::string::npos;
                add("push", target ? "pushed to " + *target : "pushed",
                    newBranch ? std::optional<std::string>("new branch") : std::nullopt);
            }
        }
        if (p.prCreate.contains(command)) {
            const auto number = first(output, p.prNumber, 1);
            add("pr", first(command, p.prTitle, 1).value_or("opened a pull request"),
                number ? std::optional<std::string>("#" + *number) : std::nullopt);
        }
        if (p.prMerge.contains(command)) {
            const auto number = first(command, p.mergedNumber, 1);
            add("pr", "merged a pull request", number ? std::optional<std::string>("#" + *number) : std::nullopt);
        }
    }
    if (moments.size() > maxMoments) moments.erase(moments.begin(), moments.end() - maxMoments);
    return moments;
}

}  // namespace Recap
