#pragma once
#include "kit/recap/Context.hpp"
#include "kit/time/Time.hpp"

class LLMClient;
class Log;
class Random;
class Redactor;

namespace Recap {

// Asks the LLM for the day's scene tree and stores its reply object, with "at" and "seed",
// under "recap2:" and the day key. Nothing is asked when the day has nothing to show, when the
// stored reply has the day's signature, or, today, when it is younger than 30 minutes. True
// only when the store committed a new reply. Blocks while the request runs (up to 180 s).
bool refreshLLM(Date day, const Context& context, LLMClient& client, const Redactor& redactor, Random& random,
                Log& log);

}  // namespace Recap
