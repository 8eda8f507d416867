#pragma once
#include <optional>
#include <string>

class Alerts;
class Defaults;
class Executor;
class Http;
class Log;
class ProcessRunner;

// Asks the product's web site for the current version ("/download/version") and tells the
// outcome in an alert. When the site names another version and the installed tree carries its
// updater, the marker "update-checked" is removed and the updater run (no arguments) before
// the alert. The fetched text is only compared and shown, never used as a path or command.
class UpdateCheck {
public:
    enum class Outcome { noSite, noAnswer, upToDate, updating, newerVersion };
    struct Alert {
        std::string message;
        std::string informative;
        bool operator==(const Alert&) const = default;
    };

    static constexpr double timeLimitSeconds = 60;
    static constexpr std::size_t answerLimit = 4096;

    struct Layers {
        Http& http;
        ProcessRunner& runner;
        Executor& main;
        Executor& programs;  // the request and the updater run here
        const Defaults& defaults;
        Alerts& alerts;
        Log& log;
        std::string version;                 // this build's, "dev" without one
        std::optional<std::string> updater;  // the installed tree's "ensure-daemon"
        std::string marker;                  // the support folder's "update-checked"
    };

    explicit UpdateCheck(Layers layers);

    // On the main loop; returns at once. A check asked for while one runs is dropped.
    void check();
    bool running() const { return running_; }

    // The site's answer (none: no answer, or not UTF-8) against this build's version.
    static Outcome outcome(const std::optional<std::string>& body, const std::string& version, bool canUpdate);
    // The alert's texts; `body` is shown only by its first line, 40 characters at most.
    static Alert alert(Outcome outcome, const std::string& host, const std::string& version,
                       const std::string& body);

private:
    Layers layers_;
    bool running_ = false;
};
