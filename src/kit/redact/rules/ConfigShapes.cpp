#include "kit/redact/Labels.hpp"
#include "kit/redact/rules/Rules.hpp"

// The shapes in which config files and code hold a label's value other than after "=" or ":".

// A quoted name that reaches its quoted value through a subscript or as the argument beside it:
// "os.environ["DB_PASSWORD"] = "x"", "config['api_key'] = 'x'", "os.Setenv("API_TOKEN", "x")",
// "define('DB_PASSWORD', 'x')", "os.environ.setdefault("SECRET_KEY", "x")". An empty string
// holds no secret.
Rule quotedNameRule() {
    return {.name = "quoted name then value",
            .pattern = Regex(R"re((?i)((?:\[(?>[\h]*)(["'])(?:)re" + Labels::namePattern() + R"re()\2(?>[\h]*)\](?>[\h]*)=(?!=)|)re"
                             R"re(\((?>[\h]*)(["'])(?:)re" + Labels::namePattern() + R"re()\3(?>[\h]*),)(?>[\h]*)))re"
                             R"re((?:"(?>[^"\v]+)"|'(?>[^'\v]+)'))re"),
            .replacement = "$1" + std::string(redactedValue),
            .needs = {Labels::words(), alternatives("[|(")},
            .caseFolded = true};
}

// XML: an element named as a label ("<password>x</password>"), and the value of an element whose
// key or name attribute is one ("<add key="StripeApiKey" value="x"/>").
Rule xmlElementRule() {
    return {.name = "XML element",
            .pattern = Regex(R"re((?i)(<()re" + Labels::namePattern() + R"re()(?:[\h][^<>\v]*)?>)[^<\v]+(?=</\2>))re"),
            .replacement = "$1" + std::string(redactedValue),
            .needs = {Labels::words(), {"</"}},
            .caseFolded = true};
}

Rule xmlAttributeRule() {
    return {.name = "XML attribute",
            .pattern = Regex(R"re((?i)(\b(?:key|name)(?>[\h]*)=(?>[\h]*)(["'])(?:)re" + Labels::namePattern() +
                             R"re()\2(?>[\h]+)value(?>[\h]*)=(?>[\h]*))(?:"(?>[^"\v]*)"|'(?>[^'\v]*)'))re"),
            .replacement = "$1" + std::string(redactedValue),
            .needs = {Labels::words(), {"value"}},
            .caseFolded = true};
}

// A .netrc line: "machine host login bob password x", "default login bob password x" (a login
// or account before the password, which prose about a machine seldom has).
Rule netrcRule() {
    return {.name = "netrc password",
            .pattern = Regex(R"re((?i)(\b(?:machine(?>[\h]+)[^\s]+|default)(?:(?>[\h]+)(?:login|account)(?>[\h]+)[^\s]+){1,2})re"
                             R"re((?>[\h]+)password(?>[\h]+))[^\s]+)re"),
            .replacement = "$1" + std::string(redactedValue),
            .needs = {{"password"}, alternatives("machine|default")},
            .caseFolded = true};
}
