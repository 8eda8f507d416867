#pragma once
#include "core/ingest/FileRead.hpp"
#include "core/ingest/RecordMaker.hpp"

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

// The worker threads that make the pieces of several files' reads at once, while the ingest
// queue writes them. Each read is made by one thread, in file order, at most `maxReady` pieces
// ahead of the queue. With no threads the queue makes each piece itself when it takes it.
class ReadPool {
public:
    static constexpr std::size_t maxReady = 2;

    // `makeMaker` is called once per thread (once when there are none); `cover` gives each
    // thread its own stack for the crash mark.
    ReadPool(std::size_t threads, const std::function<std::unique_ptr<RecordMaker>()>& makeMaker, bool cover);
    ~ReadPool();
    ReadPool(const ReadPool&) = delete;
    ReadPool& operator=(const ReadPool&) = delete;

    std::size_t threads() const { return threads_.size(); }
    // Queues a read for the next free thread; it must stay until `take` says it is over or
    // `drop` returns.
    void hand(FileRead& read);
    // Waits until the read's next piece is made or the read is over.
    void wait(FileRead& read);
    // Whether `take` would give at once (always, with no threads).
    bool ready(FileRead& read);
    // The read's next piece, waiting for it; nothing once the read is over.
    std::optional<Piece> take(FileRead& read);
    // Stops making the read and waits until no thread uses it.
    void drop(FileRead& read);

private:
    void work(RecordMaker& maker, bool cover);

    std::vector<std::unique_ptr<RecordMaker>> makers_;
    std::mutex lock_;
    std::condition_variable made_;  // a piece is ready or a read is over
    std::condition_variable room_;  // a read waits for a thread, a read has room, or the pool ends
    std::deque<FileRead*> waiting_;
    bool ending_ = false;
    std::vector<std::thread> threads_;
};
