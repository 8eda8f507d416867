#include "kit/recap/Facts.hpp"

#include "kit/json/JsonFields.hpp"

#include <tuple>

namespace Recap {

using JsonFields::field;
using JsonFields::read;  // rows inside lists read through their own fromJSON

// One field list per type, in declaration order: the JSON both ways comes from it.
namespace {

const auto namedFields = std::make_tuple(field("name", &Named::name), field("n", &Named::n));

const auto cmdFields = std::make_tuple(field("c", &Cmd::c), field("s", &Cmd::s), field("cat", &Cmd::cat));

const auto cmdGroupFields = std::make_tuple(field("name", &CmdGroup::name), field("n", &CmdGroup::n),
                                            field("fails", &CmdGroup::fails), field("samples", &CmdGroup::samples));

const auto fileStatFields = std::make_tuple(
    field("name", &FileStat::name), field("edits", &FileStat::edits), field("added", &FileStat::added),
    field("removed", &FileStat::removed), field("project", &FileStat::project), field("first", &FileStat::first),
    field("last", &FileStat::last), field("titles", &FileStat::titles), field("sessions", &FileStat::sessions));

const auto gitItemFields =
    std::make_tuple(field("k", &GitItem::k), field("title", &GitItem::title), field("project", &GitItem::project),
                    field("at", &GitItem::at), field("detail", &GitItem::detail), field("ok", &GitItem::ok));

const auto projectStatFields = std::make_tuple(
    field("name", &ProjectStat::name), field("sessions", &ProjectStat::sessions),
    field("minutes", &ProjectStat::minutes), field("commands", &ProjectStat::commands),
    field("commits", &ProjectStat::commits), field("files", &ProjectStat::files), field("added", &ProjectStat::added),
    field("removed", &ProjectStat::removed));

const auto agentStatFields = std::make_tuple(
    field("name", &AgentStat::name), field("sessions", &AgentStat::sessions), field("minutes", &AgentStat::minutes),
    field("commands", &AgentStat::commands), field("files", &AgentStat::files), field("cost", &AgentStat::cost),
    field("cost_estimated", &AgentStat::cost_estimated));

const auto errItemFields = std::make_tuple(field("c", &ErrItem::c), field("text", &ErrItem::text),
                                           field("at", &ErrItem::at), field("project", &ErrItem::project));

const auto sessionStatFields = std::make_tuple(
    field("title", &SessionStat::title), field("agent", &SessionStat::agent), field("at", &SessionStat::at),
    field("minutes", &SessionStat::minutes), field("commands", &SessionStat::commands),
    field("files", &SessionStat::files));

const auto quoteFields =
    std::make_tuple(field("text", &Quote::text), field("at", &Quote::at), field("agent", &Quote::agent));

const auto spendFields =
    std::make_tuple(field("project", &Spend::project), field("usd", &Spend::usd), field("tokens", &Spend::tokens));

const auto factsFields = std::make_tuple(
    field("label", &Facts::label), field("sessions", &Facts::sessions), field("agents", &Facts::agents),
    field("active_min", &Facts::active_min), field("first", &Facts::first), field("last", &Facts::last),
    field("busiest_hour", &Facts::busiest_hour), field("hourly", &Facts::hourly), field("prompts", &Facts::prompts),
    field("commands", &Facts::commands), field("failed", &Facts::failed),
    field("top_commands", &Facts::top_commands), field("stream", &Facts::stream),
    field("test_runs", &Facts::test_runs), field("test_fails", &Facts::test_fails),
    field("tests_green", &Facts::tests_green), field("test_line", &Facts::test_line), field("pulls", &Facts::pulls),
    field("commits", &Facts::commits), field("pushes", &Facts::pushes), field("prs", &Facts::prs),
    field("commit_msgs", &Facts::commit_msgs), field("git_log", &Facts::git_log),
    field("git_projects", &Facts::git_projects), field("test_list", &Facts::test_list),
    field("files", &Facts::files), field("added", &Facts::added), field("removed", &Facts::removed),
    field("top_files", &Facts::top_files), field("apps", &Facts::apps), field("app_bundles", &Facts::app_bundles),
    field("gui_actions", &Facts::gui_actions), field("screenshots", &Facts::screenshots),
    field("frames", &Facts::frames), field("web", &Facts::web), field("cost_usd", &Facts::cost_usd),
    field("cost_estimated", &Facts::cost_estimated), field("longest", &Facts::longest),
    field("titles", &Facts::titles), field("ok_commands", &Facts::ok_commands), field("projects", &Facts::projects),
    field("by_agent", &Facts::by_agent), field("prs_list", &Facts::prs_list), field("errors", &Facts::errors),
    field("hot_files", &Facts::hot_files), field("domains", &Facts::domains), field("tools", &Facts::tools),
    field("prompts_list", &Facts::prompts_list), field("fixed", &Facts::fixed),
    field("fixed_list", &Facts::fixed_list), field("gaps", &Facts::gaps),
    field("sessions_list", &Facts::sessions_list), field("prev_commands", &Facts::prev_commands),
    field("prev_files", &Facts::prev_files), field("prev_sessions", &Facts::prev_sessions),
    field("prev_active_min", &Facts::prev_active_min), field("streak", &Facts::streak),
    field("spend", &Facts::spend), field("spend_usd", &Facts::spend_usd),
    field("spend_tokens", &Facts::spend_tokens), field("repos", &Facts::repos), field("asks", &Facts::asks),
    field("earlier", &Facts::earlier));

}  // namespace

JSON_FIELDS_MEMBERS(Named, namedFields)
JSON_FIELDS_MEMBERS(Cmd, cmdFields)
JSON_FIELDS_MEMBERS(CmdGroup, cmdGroupFields)
JSON_FIELDS_MEMBERS(FileStat, fileStatFields)
JSON_FIELDS_MEMBERS(GitItem, gitItemFields)
JSON_FIELDS_MEMBERS(ProjectStat, projectStatFields)
JSON_FIELDS_MEMBERS(AgentStat, agentStatFields)
JSON_FIELDS_MEMBERS(ErrItem, errItemFields)
JSON_FIELDS_MEMBERS(SessionStat, sessionStatFields)
JSON_FIELDS_MEMBERS(Quote, quoteFields)
JSON_FIELDS_MEMBERS(Spend, spendFields)
JSON_FIELDS_MEMBERS(Facts, factsFields)

}  // namespace Recap
