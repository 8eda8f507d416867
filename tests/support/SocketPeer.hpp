#pragma once
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

// The far end of a control socket in a test: raw writes and bounded reads, so a test sees the
// bytes a server sends and when it closes.
class SocketPeer {
public:
    // Connects to `path`; connected() tells whether that worked.
    explicit SocketPeer(const std::string& path);
    ~SocketPeer();
    SocketPeer(const SocketPeer&) = delete;
    SocketPeer& operator=(const SocketPeer&) = delete;

    bool connected() const { return descriptor_ >= 0; }
    void write(std::string_view bytes);
    // Ends our side's writing; the server then reads end of file.
    void finishWriting();
    // Everything the server sends until it closes; nothing when it is still open after `limit`.
    std::optional<std::string> readToEnd(std::chrono::seconds limit = std::chrono::seconds(20));
    // One line without its newline; nothing when the server closed or `limit` passed first.
    std::optional<std::string> readLine(std::chrono::seconds limit = std::chrono::seconds(20));

private:
    enum class Read { data, closed, timedOut };
    Read fill(std::chrono::steady_clock::time_point deadline);

    int descriptor_;
    std::string pending_;
};

// Counts events from other threads and lets a test wait, bounded, for a number of them.
class Signal {
public:
    void notify() {
        std::lock_guard lock(mutex_);
        ++count_;
        changed_.notify_all();
    }
    // True when the count reached `count` within `limit`.
    bool waitFor(int count, std::chrono::seconds limit = std::chrono::seconds(20)) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, limit, [&] { return count_ >= count; });
    }
    int count() const {
        std::lock_guard lock(mutex_);
        return count_;
    }

private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    int count_ = 0;
};
