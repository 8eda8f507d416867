#pragma once
#include <string>
#include <string_view>

class Clock;

// Capture's own log, "capture.log" beside the store: one line per message, its time, a blank
// and the message. Private to the user (0600); never rotated.
class CaptureLog {
public:
    CaptureLog(std::string path, const Clock& clock);
    // Appends one line. Control characters of the message (from application names and
    // titles) become blanks, so one message stays one line. A failure loses the line.
    void write(std::string_view message) const;
    const std::string& path() const { return path_; }

private:
    std::string path_;
    const Clock& clock_;
};
