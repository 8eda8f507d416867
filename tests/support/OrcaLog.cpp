#include "OrcaLog.hpp"

#include "WaitUntil.hpp"

#include <algorithm>
#include <fstream>
#include <iterator>

namespace {

// A logged text: after `tag`, as Python writes a string (in double quotes when it holds an
// apostrophe), up to what Orca logs after it.
std::optional<std::string> logged(const std::string& line, const std::string& tag) {
    const auto at = line.find(tag);
    if (at == std::string::npos) return std::nullopt;
    std::string text = line.substr(at + tag.size());
    for (const char* tail : {"[{'established'", "{'established'", " ACSS"})
        if (const auto cut = text.find(tail); cut != std::string::npos) text.resize(cut);
    while (!text.empty() && (text.back() == ' ' || text.back() == '[')) text.pop_back();
    if (text.size() >= 2 && (text.front() == '\'' || text.front() == '"') && text.back() == text.front())
        text = text.substr(1, text.size() - 2);
    return text;
}

const std::string focusEvent = "EVENT MANAGER: object:state-changed:focused for ";

// "hh:mm:ss.micro - SPEECH OUTPUT: 'text'{...}"
std::optional<std::string> spoken(const std::string& line) { return logged(line, " - SPEECH OUTPUT: "); }

// "BRAILLE LINE:  'text'", as Orca shows it on the display.
std::optional<std::string> braille(const std::string& line) { return logged(line, "BRAILLE LINE:  "); }

}  // namespace

std::size_t OrcaLog::mark() {
    read();
    return lines_.size();
}

std::vector<std::string> OrcaLog::said(std::size_t from, std::size_t to) { return texts(from, to, spoken); }

std::vector<std::string> OrcaLog::brailled(std::size_t from, std::size_t to) { return texts(from, to, braille); }

std::vector<std::string> OrcaLog::texts(std::size_t from, std::size_t to, Text text) {
    read();
    std::vector<std::string> found;
    for (std::size_t i = from; i < std::min(to, lines_.size()); ++i)
        if (auto each = text(lines_[i])) found.push_back(*each);
    return found;
}

template <typename Matches>
std::optional<std::size_t> OrcaLog::first(std::size_t from, Matches matches) {
    std::optional<std::size_t> at;
    waitUntil([&] {
        read();
        for (std::size_t i = from; i < lines_.size() && !at; ++i)
            if (matches(lines_[i])) at = i;
        return at.has_value();
    }, loadedWait);
    return at;
}

std::optional<std::size_t> OrcaLog::await(std::size_t from, const std::string& words) {
    return first(from, [&](const std::string& line) {
        const auto text = spoken(line);
        return text && text->find(words) != std::string::npos;
    });
}

std::optional<std::size_t> OrcaLog::heard(std::size_t from, const std::string& type) {
    const std::string event = "EVENT MANAGER: " + type + " for ";
    return first(from, [&](const std::string& line) { return line.find(event) != std::string::npos; });
}

std::optional<std::size_t> OrcaLog::handled(std::size_t from, const std::string& key) {
    const std::string end = "^^^^^ CONSUME ATSPI_KEY_PRESSED_EVENT: '" + key + "'";
    return first(from, [&](const std::string& line) { return line.starts_with(end); });
}

std::vector<std::string> OrcaLog::focused(std::size_t from, std::size_t to) {
    read();
    std::vector<std::string> elements;
    for (std::size_t i = from; i < std::min(to, lines_.size()); ++i) {
        const auto at = lines_[i].find(focusEvent);
        if (at == std::string::npos) continue;
        const std::string rest = lines_[i].substr(at + focusEvent.size());
        if (rest.find(") (1, ") == std::string::npos && rest.find("] (1, ") == std::string::npos) continue;
        elements.push_back(rest.substr(0, rest.find(" in [")));
    }
    return elements;
}

std::optional<std::string> OrcaLog::awaitFocus(std::size_t from) {
    std::optional<std::string> taken;
    waitUntil([&] {
        const auto moves = focused(from);
        if (moves.empty()) return false;
        // From where the element took the keyboard: Orca takes it, says it, and is done with the event.
        const std::string change = " to " + moves.back() + ". Notify: ";
        bool changed = false;
        for (std::size_t i = from; i < lines_.size(); ++i) {
            if (lines_[i].find(focusEvent + moves.back()) != std::string::npos) {
                changed = false;
                taken.reset();
            } else if (lines_[i].find("ORCA: Changing locusOfFocus from ") != std::string::npos)
                changed = lines_[i].find(change) != std::string::npos;
            else if (changed && lines_[i].starts_with("^^^^^ PROCESS OBJECT EVENT ")) taken = moves.back();
        }
        return taken.has_value();
    }, loadedWait);
    return taken;
}

std::string OrcaLog::transcript(std::size_t from) {
    std::string text;
    for (const std::string& line : said(from)) text += "  " + line + "\n";
    return text;
}

void OrcaLog::read() {
    std::ifstream file(path_, std::ios::binary);
    if (!file) return;
    file.seekg(std::streamoff(offset_));
    std::string chunk((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    const auto end = chunk.rfind('\n');
    if (end == std::string::npos) return;
    offset_ += end + 1;
    std::size_t begin = 0;
    for (auto next = chunk.find('\n'); begin <= end; next = chunk.find('\n', begin)) {
        lines_.push_back(chunk.substr(begin, next - begin));
        begin = next + 1;
    }
}
