#pragma once
#include "platform/files/UniqueFd.hpp"

#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>

// The program's own log file, which every process of it appends to (the resident one, the
// command line, a start that hands over). What lies at its path is never trusted: the path is
// opened without waiting (a named pipe there would hold up every thread that logs) and used
// only when it is a regular file with no other name, made 0600. Past `bound` bytes the file is
// turned over to "<path>.1" (one old file kept) and a new one begun; a file that is no longer
// the one at the path (turned over by another process, deleted, replaced) is let go and the
// path opened again. One caller at a time.
class LogFile {
public:
    static constexpr off_t defaultBound = 4 * 1024 * 1024;

    explicit LogFile(std::string path, off_t bound = defaultBound);

    // Appends `text` (whole lines) in one write. What kept it from the file, as a sentence that
    // names the path, when that is news: not the same as at the last call.
    std::optional<std::string> append(std::string_view text);

    // While something at the path keeps lines from the file, looks at the path again as a line
    // would (what lay there may have gone); what it finds, when that is news, as `append` tells
    // it. A write that failed is the problem until a line is written.
    std::optional<std::string> lookAgain();

    // What kept the last line from the file, or nothing.
    const std::optional<std::string>& problem() const { return told_; }

    // Whether standard error is this log file, as under a unit that sends it here: lines are
    // then written to it once, through the file. Standard error follows the file when it is
    // turned over, so that nothing written to it grows the old one.
    bool isStandardError() const { return standardError_; }

private:
    // The file open and at the path, below the bound with `size` more bytes; or why not.
    std::optional<std::string> current(std::size_t size);
    std::optional<std::string> turnOver();
    std::optional<std::string> open();
    // `problem` as the news `append` and `lookAgain` tell: nothing when it was told last.
    std::optional<std::string> news(std::optional<std::string> problem);

    std::string path_;
    off_t bound_;
    UniqueFd file_;
    bool standardError_ = false;
    // What kept the last line from the file, as told; and whether that was a write.
    std::optional<std::string> told_;
    bool writeFailed_ = false;
};
