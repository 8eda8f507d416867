#include "kit/redact/ByteClasses.hpp"
#include "kit/redact/rules/Rules.hpp"

namespace {

using namespace ByteClasses;

// "://", a user of at least one character, ":", a password of at least one, "@".
bool credentialsShape(std::string_view text) {
    const auto scan = [&](std::size_t at, std::string_view stops) {
        while (at < text.size() && stops.find(text[at]) == std::string_view::npos &&
               (pastAscii(text[at]) || !isBlankByte(text[at])))
            ++at;
        return at;
    };
    for (std::size_t at = text.find("://"); at != std::string_view::npos; at = text.find("://", at + 1)) {
        const std::size_t user = scan(at + 3, "/:@");
        if (user == at + 3 || user >= text.size() || text[user] != ':') continue;
        const std::size_t password = scan(user + 1, "@");
        if (password > user + 1 && password < text.size() && text[password] == '@') return true;
    }
    return false;
}

}  // namespace

// A user name and password before a URL's host: the scheme stays. Group 1 is the part of the
// run before the scheme's first letter (digits, "+", ".", "-"), kept. A password may hold "/"
// ("amqp://svc:ab/cd@host"), but not where digits alone stand before it, which are a port
// ("https://host:8080/path@x").
Rule urlCredentialsRule() {
    return {.name = "URL credentials",
            .pattern = Regex(
                R"re((?i)(?:\G|(?<![a-z0-9+.-]))((?>[0-9+.-]*))([a-z](?>[a-z0-9+.-]*)://)(?>[^/\s:@]+):(?![0-9]*/)(?>[^\s@]+)@)re"),
            .replacement = "$1$2<CREDS>@",
            .needs = {{"://"}},
            .shape = credentialsShape,
            .reach = Reach::urlCredentials};
}
