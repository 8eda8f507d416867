#pragma once
#include "platform/process/Lifeline.hpp"

#include <atomic>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

class GMainQueue;
class Log;
struct DBusConnection;

// Joins the accessibility library (libatspi) to the desktop's accessibility bus, which it finds
// as it always does: AT_SPI_BUS_ADDRESS, the X root window's AT_SPI_BUS property, then its
// launcher's GetAddress. libdbus, which libatspi joins with, waits with no limit on a bus that
// takes the connection and never answers; so the bus is first asked, off capture's queue, to
// take a connection and answer Hello within 2 s, and only a bus that did is joined, on a thread
// of its own that nothing ever waits for (a bus that hangs just then holds that thread alone).
// One try at a time; a pause after each failed one that grows up to a minute; nothing but
// `start` begins trying. Once joined, the connection is watched: when it drops, libatspi lets go
// of the bus and the tries begin again as at the start. Why it waits is told once in the log,
// and the join.
class AtspiJoin {
public:
    // `joined` runs on `queue` once libatspi is joined there; `lost`, there too, when its bus
    // went away, before libatspi lets go of it.
    AtspiJoin(GMainQueue& queue, Log& log, std::function<void()> joined, std::function<void()> lost);
    ~AtspiJoin();
    AtspiJoin(const AtspiJoin&) = delete;
    AtspiJoin& operator=(const AtspiJoin&) = delete;

    // On the queue: the first try, once.
    void start();
    // Any thread.
    bool joined() const { return joined_; }
    // On the queue, while joined: libatspi's connection to the bus.
    DBusConnection* bus() const { return bus_; }
    // Any thread: why it is not joined, once a try failed or the bus went away; nothing once
    // joined or before trying.
    std::optional<std::string> waiting() const;

    static constexpr double firstPause = 1;
    static constexpr double longestPause = 60;
    // How long a bus has to take a connection and answer Hello before it counts as hung.
    static constexpr int helloMs = 2000;
    // How long libatspi's join may take before the status says it hangs; it is never waited on.
    static constexpr double joinSeconds = 5;

private:
    void tryNow();
    void join(const std::string& address, const std::string& where);
    void tried(int answer, int result, DBusConnection* bus, const std::string& where);
    void failed(const std::string& why);
    void setWaiting(std::optional<std::string> why);
    void watch();

    GMainQueue& queue_;
    Log& log_;
    std::function<void()> onJoined_;
    std::function<void()> onLost_;
    bool started_ = false;
    bool said_ = false;  // the wait was logged
    double pause_ = firstPause;
    int tries_ = 0;      // the last try's number
    bool out_ = false;   // a try's join is under way
    DBusConnection* bus_ = nullptr;  // libatspi's, while joined
    std::atomic<bool> joined_ = false;
    mutable std::mutex mutex_;
    std::optional<std::string> waiting_;
    Lifeline life_;  // last: ended first, as the rest goes
};
