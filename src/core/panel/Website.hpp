#pragma once
#include <optional>
#include <string>

class Defaults;
class Log;

// The product's web site: the setting "website", an https origin such as
// "https://example.org" (plain http only to this computer). Nothing is set by default, so
// nothing is fetched or opened until the user sets it.
struct Website {
    std::string origin;  // without a trailing "/"
    std::string host;    // for the texts a person reads

    // Absent when the text is not such an origin.
    static std::optional<Website> parse(const std::string& text);
    // Absent when unset; a value that is not an origin is logged and counts as unset.
    static std::optional<Website> fromDefaults(const Defaults& defaults, Log& log);
};
