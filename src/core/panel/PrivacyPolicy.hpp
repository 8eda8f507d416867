#pragma once
#include <string>

class Alerts;
class Defaults;
class Executor;
class Log;
class ProcessRunner;

// The settings page's "Privacy policy": the web site's "/privacy" in the default browser. Where
// no site is set, or no browser opened it, an alert says so, as the update check's do.
class PrivacyPolicy {
public:
    static constexpr const char* opener = "/usr/bin/xdg-open";

    struct Layers {
        ProcessRunner& runner;
        Executor& main;
        Executor& programs;  // the browser is started here
        const Defaults& defaults;
        Alerts& alerts;
        Log& log;
    };

    explicit PrivacyPolicy(Layers layers);

    // On the main loop; returns at once.
    void open();

private:
    Layers layers_;
};
