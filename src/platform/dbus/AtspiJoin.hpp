#pragma once
#include "platform/process/Lifeline.hpp"
#include "platform/process/SerialQueue.hpp"

#include <atomic>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

class GMainQueue;
class Log;

// Joins the accessibility library (libatspi) to the desktop's accessibility bus, which it finds
// as it always does: AT_SPI_BUS_ADDRESS, the X root window's AT_SPI_BUS property, then its
// launcher's GetAddress, a call that blocks up to 25 s. So each try runs on a thread of its own
// and capture's queue never waits on one: one try at a time, a pause after each failed one that
// grows up to a minute, and nothing but `start` begins trying. Why a try failed is told once in
// the log (its launcher's answer explains it when nothing announces the bus), and the join.
class AtspiJoin {
public:
    // `joined` runs on `queue` once libatspi is joined there.
    AtspiJoin(GMainQueue& queue, Log& log, std::function<void()> joined);
    ~AtspiJoin();
    AtspiJoin(const AtspiJoin&) = delete;
    AtspiJoin& operator=(const AtspiJoin&) = delete;

    // On the queue: the first try, once.
    void start();
    // Any thread.
    bool joined() const { return joined_; }
    // Any thread: why it is not joined yet, once a try failed; nothing once joined or before trying.
    std::optional<std::string> waiting() const;

    static constexpr double firstPause = 1;
    static constexpr double longestPause = 60;

private:
    void tryNow();
    void tried(int result);
    void failed(const std::string& why);

    GMainQueue& queue_;
    Log& log_;
    std::function<void()> onJoined_;
    bool started_ = false;
    bool said_ = false;  // the wait was logged
    double pause_ = firstPause;
    std::atomic<bool> joined_ = false;
    mutable std::mutex mutex_;
    std::optional<std::string> waiting_;
    Lifeline life_;
    SerialQueue tries_;  // last: its running try ends before the rest goes
};
