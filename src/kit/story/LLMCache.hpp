#pragma once
#include "kit/time/Time.hpp"

#include <string>

class LocalCalendar;
class Store;

namespace Recap {

// Whether the LLM reply cached under `key` still stands for `day`: it was asked for the same
// signature, or the day is today and the reply's "at" is less than 30 minutes old. A missing or
// unreadable "at" counts as old.
bool replyStands(Store& store, const LocalCalendar& calendar, const std::string& key, const std::string& signature,
                 Date day);

}  // namespace Recap
