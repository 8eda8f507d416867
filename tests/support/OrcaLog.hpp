#pragma once
#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// Orca's debug log as it grows, read line by line: what it said, what it showed on its braille
// line, where the keyboard went, and where it finished handling one of its own keys.
class OrcaLog {
public:
    explicit OrcaLog(std::string path) : path_(std::move(path)) {}

    // Where what comes next begins.
    std::size_t mark();
    // What Orca said from `from` (up to `to`), line by line.
    std::vector<std::string> said(std::size_t from, std::size_t to = std::string::npos);
    // What its braille line showed from `from` (up to `to`), one text a line.
    std::vector<std::string> brailled(std::size_t from, std::size_t to = std::string::npos);
    // Waits (bounded) until Orca says a line holding `words` after `from`; where that line is.
    std::optional<std::size_t> await(std::size_t from, const std::string& words);
    // Waits (bounded) until Orca is told of an event of that type (as "window:deactivate") after
    // `from`; where it was told.
    std::optional<std::size_t> heard(std::size_t from, const std::string& type);
    // Waits (bounded) until Orca has handled a press of one of its own keys (`key`) after
    // `from`; where it finished.
    std::optional<std::size_t> handled(std::size_t from, const std::string& key);
    // The elements that took the keyboard between `from` and `to`, as Orca was told: "[role | name]".
    std::vector<std::string> focused(std::size_t from, std::size_t to = std::string::npos);
    // Waits (bounded) until Orca has taken the element that last took the keyboard after `from`
    // as where the keyboard is and has said it (it skips a focus that a later one overtook
    // before it got to it): that element, "[role | name]".
    std::optional<std::string> awaitFocus(std::size_t from);
    // What was said from `from`, a line each, for a failure's message.
    std::string transcript(std::size_t from);

private:
    // A line's text of one kind, if it holds one.
    using Text = std::optional<std::string> (*)(const std::string& line);
    std::vector<std::string> texts(std::size_t from, std::size_t to, Text text);
    // The first line after `from` that `matches`, waiting for it (bounded).
    template <typename Matches>
    std::optional<std::size_t> first(std::size_t from, Matches matches);
    void read();

    std::string path_;
    std::size_t offset_ = 0;
    std::vector<std::string> lines_;
};
