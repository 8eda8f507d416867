#include "kit/redact/rules/Rules.hpp"

std::vector<Rule> redactionRules() {
    std::vector<Rule> rules;
    rules.push_back(privateKeyRule());
    rules.push_back(base64Rule());
    for (Rule& rule : vendorTokenRules()) rules.push_back(std::move(rule));
    rules.push_back(webTokenRule());
    rules.push_back(authorizationRule());
    rules.push_back(authorizationHeaderRule());
    rules.push_back(urlCredentialsRule());
    rules.push_back(escapedJsonRule());
    rules.push_back(fenceBelowLabelRule());
    rules.push_back(blockBelowLabelRule());
    rules.push_back(listBelowLabelRule());
    rules.push_back(tableCellsRule());
    rules.push_back(nameThenValueRule());
    rules.push_back(valueThenNameRule());
    rules.push_back(assignmentRule());
    rules.push_back(quotedNameRule());
    rules.push_back(xmlElementRule());
    rules.push_back(xmlAttributeRule());
    rules.push_back(netrcRule());
    rules.push_back(secretOptionRule());
    rules.push_back(emailAddressRule());
    return rules;
}
