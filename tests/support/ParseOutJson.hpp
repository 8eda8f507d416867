#pragma once
#include "core/parsers/ParseOut.hpp"

#include <nlohmann/json.hpp>

// A parser's output as one JSON value, for tables of expected results:
// {"events": [event JSON...], "meta": [{"session", "fields"}...], "drops": [event JSON...]}.
nlohmann::json toJson(const ParseOut& out);

// Fills in what every expected value of such a table shares: missing lists become empty, and
// each event gets "v" 1, "id" "" and an empty "detail" unless it gives them.
nlohmann::json withDefaults(nlohmann::json expected);
