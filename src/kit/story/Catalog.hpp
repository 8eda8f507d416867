#pragma once
#include <map>
#include <string>
#include <utility>
#include <vector>

// The display components a scene tree may use: their props and the kind of value each takes,
// the data sources a list component can be bound to, and the manifest text given to the LLM.
// Fixed data, built once and only read.
namespace Catalog {

struct Kind {
    enum class Type { text, num, options, bind, boolean, token, items };
    Type type;
    std::size_t maxLength = 0;        // text: the longest text allowed, in characters
    double low = 0, high = 0;         // num: the closed range
    std::vector<std::string> words;   // options: the allowed words; bind: the allowed sources

    static Kind text(std::size_t maxLength) { return {Type::text, maxLength, 0, 0, {}}; }
    static Kind num(double low, double high) { return {Type::num, 0, low, high, {}}; }
    static Kind options(std::vector<std::string> words) { return {Type::options, 0, 0, 0, std::move(words)}; }
    static Kind bind(std::vector<std::string> sources) { return {Type::bind, 0, 0, 0, std::move(sources)}; }
    static Kind boolean() { return {Type::boolean, 0, 0, 0, {}}; }
    static Kind token() { return {Type::token, 0, 0, 0, {}}; }
    static Kind items() { return {Type::items, 0, 0, 0, {}}; }
};

struct Comp {
    std::string name;
    bool container = false;
    std::vector<std::pair<std::string, Kind>> props;  // in declaration order
    std::string describe;
    std::vector<std::string> required;

    // The prop's kind, or null when the component takes no such prop.
    const Kind* prop(const std::string& key) const;
};

struct Source {
    bool personal = false;  // the user's own texts
    std::string describe;
};

// The 70 components in catalog order.
const std::vector<Comp>& all();
// Null for a name the catalog does not hold.
const Comp* byName(const std::string& name);
// The 22 bindable data sources.
const std::map<std::string, Source>& sources();
// One line per component, in catalog order, joined by line feeds.
std::string manifest();

}  // namespace Catalog
