#pragma once
#include <optional>
#include <string>

struct sd_bus;

// Connects to the bus at `address` when given (a private bus in tests), else to the standard
// one that `standard` opens (sd_bus_open_system, sd_bus_open_user). An sd-bus result: negative
// errno on failure, with `*bus` left empty.
int openBus(sd_bus** bus, const std::optional<std::string>& address, int (*standard)(sd_bus**));
