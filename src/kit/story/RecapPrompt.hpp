#pragma once
#include "kit/recap/Facts.hpp"

#include <cstdint>
#include <string>

// The two prompts of the LLM-made recap: the art direction with the component manifest, and the
// day's facts.
namespace Recap {

// The system prompt with the style seed (0 to 999) written in decimal.
std::string systemV2(std::int64_t seed);
// "FACTS:\n" and the facts as compact JSON: no frames, the first 12 of `stream`, the first 5 of
// `top_files`, the last 10 of `git_log`, at most 2 samples per command group.
std::string promptV2(const Facts& facts);
// The day's signature: sessions-commands-files-screenshots-prompts.
std::string daySignature(const Facts& facts);

}  // namespace Recap
