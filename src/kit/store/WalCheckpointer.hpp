#pragma once
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

struct sqlite3;

// Copies a database's write-ahead log into the database file on a thread of its own, through a
// connection of its own, so that the connection that writes never waits for that copy and its
// sync. A passive checkpoint: it never blocks a writer or a reader, and takes what it can.
class WalCheckpointer {
public:
    // The log's size in pages after a commit at which a checkpoint is asked for (SQLite's own
    // automatic checkpoint point), and at which the writer, finding the thread far behind,
    // checkpoints itself.
    static constexpr int pages = 1000;
    static constexpr int writerPages = 16 * pages;

    explicit WalCheckpointer(std::string path);
    ~WalCheckpointer();
    WalCheckpointer(const WalCheckpointer&) = delete;
    WalCheckpointer& operator=(const WalCheckpointer&) = delete;

    // Installs itself as `db`'s commit hook in place of SQLite's automatic checkpoint.
    void watch(sqlite3* db);
    // The file at the path was replaced: the next checkpoint opens it anew.
    void reopen();

private:
    static int committed(void* self, sqlite3* db, const char* name, int walPages);
    sqlite3* open() const;
    void run();

    const std::string path_;
    std::mutex lock_;
    std::condition_variable wake_;
    bool asked_ = false;
    bool reopen_ = false;
    bool ending_ = false;
    std::thread thread_;  // last: it uses the members above
};
