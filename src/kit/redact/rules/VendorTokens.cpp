#include "kit/redact/ByteClasses.hpp"
#include "kit/redact/rules/Rules.hpp"

namespace {

using namespace ByteClasses;

// GitLab, npm, Hugging Face, webhook signing, Shopify and DigitalOcean tokens: a prefix followed
// by 20 token characters (its "_" among them). A prefix inside a run already measured is
// followed by less of it.
bool vendorTokenShape(std::string_view text) {
    static constexpr std::string_view prefixes[] = {"glpat-", "npm", "hf", "whsec", "shpat", "dop_v1"};
    for (const std::string_view prefix : prefixes) {
        std::size_t measured = 0;
        for (std::size_t at = text.find(prefix); at != std::string_view::npos; at = text.find(prefix, at + 1)) {
            if (at < measured) continue;
            measured = runEnd(text, at + prefix.size(), isDashedWordByte);
            if (measured - (at + prefix.size()) >= 20) return true;
        }
    }
    return false;
}

Rule token(std::string name, std::string_view pattern, std::string_view needs) {
    return {.name = std::move(name), .pattern = Regex(pattern), .replacement = "<SECRET>", .needs = {alternatives(needs)}};
}

}  // namespace

// Vendors' published token formats, each a prefix and a run of the format's characters. A token
// begins where no word character stands before it: not at "\b", which looks past a soft hyphen
// or a byte order mark to the character before it, so that a token joined to another by one
// would be found only once the other had become a placeholder, on a second redaction.
std::vector<Rule> vendorTokenRules() {
    std::vector<Rule> rules;
    rules.push_back(token("Anthropic key", R"re((?<!\w)sk-ant-[A-Za-z0-9_-]{10}[A-Za-z0-9_-]*)re", "sk-ant-"));
    // Secret, restricted and publishable keys.
    rules.push_back(token("Stripe key", R"re((?<!\w)(?:sk|rk|pk)_(?:live|test)_[A-Za-z0-9]{10}[A-Za-z0-9]*)re", "_live_|_test_"));
    rules.push_back(token("secret key", R"re((?<!\w)sk-[A-Za-z0-9_-]{16}[A-Za-z0-9_-]*)re", "sk-"));
    // Tokens and fine-grained personal access tokens.
    rules.push_back(token("GitHub token",
                          R"re((?<!\w)(?:ghp|gho|ghu|ghs|ghr)_[A-Za-z0-9]{20}[A-Za-z0-9]*|(?<!\w)github_pat_[A-Za-z0-9_]{20}[A-Za-z0-9_]*)re",
                          "ghp_|gho_|ghu_|ghs_|ghr_|github_pat_"));
    // Long-term and temporary access key ids.
    rules.push_back(token("AWS access key id", R"re((?<!\w)(?:AKIA|ASIA)[A-Z0-9]{16}\b)re", "AKIA|ASIA"));
    rules.push_back(token("Slack token", R"re((?<!\w)xox[abposr]-[A-Za-z0-9-]{10}[A-Za-z0-9-]*)re", "xox"));
    rules.push_back(token("Google API key", R"re((?<!\w)AIza[A-Za-z0-9_-]{35})re", "AIza"));
    Rule services = token("service token", R"re((?<!\w)(?:glpat-|npm|hf|whsec|shpat|dop_v1)_?[A-Za-z0-9_-]{20}[A-Za-z0-9_-]*)re",
                          "glpat-|npm|hf|whsec|shpat|dop_v1");
    services.shape = vendorTokenShape;
    rules.push_back(std::move(services));
    rules.push_back(token("SendGrid key", R"re((?<!\w)SG\.[\w-]{16}[\w-]*\.[\w-]{16}[\w-]*)re", "SG."));
    return rules;
}
