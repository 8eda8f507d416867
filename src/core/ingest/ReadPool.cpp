#include "core/ingest/ReadPool.hpp"

#include "platform/process/CrashMark.hpp"

#include <algorithm>

namespace {

// The read's next piece is made, or no more come. Under the pool's lock.
bool made(const FileRead& read) { return !read.ready.empty() || read.over; }

}  // namespace

ReadPool::ReadPool(std::size_t threads, const std::function<std::unique_ptr<RecordMaker>()>& makeMaker, bool cover) {
    for (std::size_t n = 0; n < std::max<std::size_t>(threads, 1); ++n) makers_.push_back(makeMaker());
    for (std::size_t n = 0; n < threads; ++n)
        threads_.emplace_back([this, maker = makers_[n].get(), cover] { work(*maker, cover); });
}

ReadPool::~ReadPool() {
    {
        std::lock_guard guard(lock_);
        ending_ = true;
    }
    room_.notify_all();
    for (auto& thread : threads_) thread.join();
}

void ReadPool::hand(FileRead& read) {
    if (threads_.empty()) return;
    {
        std::lock_guard guard(lock_);
        waiting_.push_back(&read);
    }
    room_.notify_all();
}

void ReadPool::wait(FileRead& read) {
    if (threads_.empty()) return;
    std::unique_lock lock(lock_);
    made_.wait(lock, [&] { return made(read); });
}

bool ReadPool::ready(FileRead& read) {
    if (threads_.empty()) return true;
    std::lock_guard guard(lock_);
    return made(read);
}

std::optional<Piece> ReadPool::take(FileRead& read) {
    if (threads_.empty()) {
        if (read.over) return std::nullopt;
        auto piece = makers_.front()->next(read);
        read.over = !piece;
        return piece;
    }
    std::unique_lock lock(lock_);
    made_.wait(lock, [&] { return made(read); });
    if (read.ready.empty()) return std::nullopt;
    Piece piece = std::move(read.ready.front());
    read.ready.pop_front();
    lock.unlock();
    room_.notify_all();
    return piece;
}

void ReadPool::drop(FileRead& read) {
    if (threads_.empty()) return void(read.over = true);
    std::unique_lock lock(lock_);
    read.cancelled = true;
    if (const auto queued = std::find(waiting_.begin(), waiting_.end(), &read); queued != waiting_.end()) {
        waiting_.erase(queued);
        read.over = true;
    }
    room_.notify_all();
    made_.wait(lock, [&] { return read.over; });
    read.ready.clear();
}

void ReadPool::work(RecordMaker& maker, bool cover) {
    if (cover) CrashMark::coverThisThread();
    struct Uncover {
        bool cover;
        ~Uncover() {
            if (cover) CrashMark::uncoverThisThread();
        }
    } uncover{cover};
    std::unique_lock lock(lock_);
    for (;;) {
        room_.wait(lock, [&] { return ending_ || !waiting_.empty(); });
        if (ending_) return;
        FileRead& read = *waiting_.front();
        waiting_.pop_front();
        while (!read.cancelled) {
            lock.unlock();
            auto piece = maker.next(read);
            lock.lock();
            if (!piece) break;
            room_.wait(lock, [&] { return read.cancelled || ending_ || read.ready.size() < maxReady; });
            if (read.cancelled || ending_) break;
            read.ready.push_back(std::move(*piece));
            made_.notify_all();
        }
        read.over = true;
        made_.notify_all();
    }
}
