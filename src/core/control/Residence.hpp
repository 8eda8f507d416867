#pragma once
#include "platform/process/Lifeline.hpp"

#include <functional>
#include <optional>
#include <string>
#include <vector>

class Executor;

// What the resident process keeps at its paths: its lock, its two control sockets and its log
// file. Each is checked every 5 s and taken again when it is gone or replaced; one that cannot
// be kept is a status line while that lasts (each place writes its own log lines). A place
// another copy of the program has taken ends the checks: that copy is the resident one now,
// and this one gives way.
class Residence {
public:
    static constexpr double checkSeconds = 5;

    struct Place {
        // How its status line begins ("Hooks: off: ").
        std::string line;
        // Checks it and takes it again when needed: what keeps it now, or nothing.
        std::function<std::optional<std::string>()> keep;
        // After `keep`: which other copy holds it now, or nothing while none does.
        std::function<std::optional<std::string>()> takenBy = [] { return std::nullopt; };
    };

    // Checks every place, in order, now and every 5 s after, on `executor`. When a place is
    // taken by another copy, the places after it are left alone, no check follows, and
    // `giveWay` is called once, on the executor, with that copy. Make it on the executor.
    Residence(Executor& executor, std::vector<Place> places, std::function<void(const std::string& taker)> giveWay);

    // One line for each place that cannot be kept now. On the executor.
    std::vector<std::string> statusLines() const;

private:
    void check();

    Executor& executor_;
    std::vector<Place> places_;
    std::function<void(const std::string& taker)> giveWay_;
    std::vector<std::optional<std::string>> problems_;
    // Ended first when this goes: a check left on the executor does nothing after that.
    Lifeline life_;
};
