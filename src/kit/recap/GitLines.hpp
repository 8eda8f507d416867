#pragma once
#include "kit/recap/Context.hpp"
#include "kit/recap/Facts.hpp"
#include "kit/recap/RecapGit.hpp"
#include "kit/summary/Summarizer.hpp"

#include <optional>
#include <string>
#include <vector>

// The day loader's finishing steps: the day's git lines (from the stored "git:" record, else
// from running git over the sessions' folders) and the token spend per project.
namespace Recap {

// Each non-"system" summary's session folder ("cwd" of its metadata, "~" expanded) with its
// label (cwd_label, else the folder's last component); the first summary of a folder names it.
Dirs gitDirs(const std::vector<SessionSummary>& blocks, const Context& context);

// Sets `repos` from the stored record's status; with git rows, replaces the file facts.
void gitLines(Facts& facts, Date date, const std::vector<SessionSummary>& blocks, const Context& context);

// Input, output and cache prices in US dollars per million tokens of the first row whose model
// prefix `model` begins with; absent when none does.
std::optional<Summarizer::Price> price(const std::string& model);

// Tokens and dollars per project from the day's "usage" events.
void spend(Facts& facts, Date date, const std::vector<SessionSummary>& blocks, const Context& context);

}  // namespace Recap
