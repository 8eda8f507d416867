#include "kit/redact/Labels.hpp"
#include "kit/redact/rules/Rules.hpp"

// A name and its value as separate members, as Kubernetes and compose write an environment
// ("- name: DB_PASSWORD" and "value: X" on the next line, or on one line in JSON): the value of a
// name holding a label word goes; "name", "value" and the name stay.
Rule nameThenValueRule() {
    return {.name = "name then value",
            .pattern = Regex(R"re((?i)(\bname["']?(?>[\h]*)[:=](?>[\h]*)(["']?))re" + Labels::namePattern() +
                             R"re(\2(?>[\h]*)(?:,(?>[\h]*)|\R(?>[\h]*)(?:-(?>[\h]+))?)["']?value["']?(?>[\h]*)[:=](?>[\h]*)))re"
                             R"re((?:"(?>[^"\v]*)"|'(?>[^'\v]*)'|[^\s,}\]](?:(?>[^\v,}\]]*)(?<=[^\s]))?))re"),
            .replacement = "$1" + std::string(redactedValue),
            .needs = {Labels::words(), {"name"}, {"value"}},
            .caseFolded = true,
            .reach = Reach::indentedLines | Reach::valueLines};
}
