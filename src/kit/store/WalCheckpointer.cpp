#include "kit/store/WalCheckpointer.hpp"

#include <sqlite3.h>

WalCheckpointer::WalCheckpointer(std::string path) : path_(std::move(path)), thread_([this] { run(); }) {}

WalCheckpointer::~WalCheckpointer() {
    {
        std::lock_guard guard(lock_);
        ending_ = true;
    }
    wake_.notify_all();
    thread_.join();
}

void WalCheckpointer::watch(sqlite3* db) { sqlite3_wal_hook(db, &WalCheckpointer::committed, this); }

void WalCheckpointer::reopen() {
    std::lock_guard guard(lock_);
    reopen_ = true;
}

// Runs on the writing thread right after a commit, its write lock already let go.
int WalCheckpointer::committed(void* self, sqlite3* db, const char* name, int walPages) {
    auto& checkpointer = *static_cast<WalCheckpointer*>(self);
    // Far behind (the thread cannot open the file, or the disk is slow): the log must not grow
    // without bound, so the writer takes what it can itself, as SQLite would.
    if (walPages >= writerPages) {
        (void)sqlite3_wal_checkpoint_v2(db, name, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
        return SQLITE_OK;
    }
    if (walPages >= pages) {
        {
            std::lock_guard guard(checkpointer.lock_);
            checkpointer.asked_ = true;
        }
        checkpointer.wake_.notify_one();
    }
    return SQLITE_OK;
}

// A connection that has read the file, and so knows it is in WAL mode; null when it cannot.
sqlite3* WalCheckpointer::open() const {
    sqlite3* db = nullptr;
    // No create: the file is the writer's to make.
    if (sqlite3_open_v2(path_.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr) == SQLITE_OK &&
        sqlite3_exec(db, "SELECT count(*) FROM sqlite_master", nullptr, nullptr, nullptr) == SQLITE_OK)
        return db;
    sqlite3_close_v2(db);
    return nullptr;
}

void WalCheckpointer::run() {
    sqlite3* db = nullptr;
    std::unique_lock lock(lock_);
    for (;;) {
        wake_.wait(lock, [this] { return asked_ || ending_; });
        if (ending_) break;
        asked_ = false;
        const bool reopen = reopen_;
        reopen_ = false;
        lock.unlock();
        if (reopen && db) {
            sqlite3_close_v2(db);
            db = nullptr;
        }
        if (!db) db = open();
        if (db) (void)sqlite3_wal_checkpoint_v2(db, nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
        lock.lock();
    }
    sqlite3_close_v2(db);
}
