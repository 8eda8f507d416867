#include "platform/Log.hpp"
#include "platform/files/LogFile.hpp"

#include "FileMode.hpp"
#include "FileText.hpp"
#include "SocketPeer.hpp"
#include "TempDir.hpp"
#include "WaitUntil.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <csignal>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// Standard error sent to the file at `path` (opened to append, as a unit's "append:" does)
// while this lives.
class StandardErrorTo {
public:
    explicit StandardErrorTo(const std::string& path) : saved_(::dup(STDERR_FILENO)) {
        const int file = ::open(path.c_str(), O_CREAT | O_WRONLY | O_APPEND | O_CLOEXEC, 0600);
        ::dup2(file, STDERR_FILENO);
        ::close(file);
    }
    ~StandardErrorTo() {
        ::dup2(saved_, STDERR_FILENO);
        ::close(saved_);
    }
    StandardErrorTo(const StandardErrorTo&) = delete;
    StandardErrorTo& operator=(const StandardErrorTo&) = delete;

private:
    int saved_;
};

std::size_t occurrences(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++count;
    return count;
}

bool sameFile(int descriptor, const std::string& path) {
    struct stat open {}, there {};
    return ::fstat(descriptor, &open) == 0 && ::stat(path.c_str(), &there) == 0 && open.st_dev == there.st_dev &&
           open.st_ino == there.st_ino;
}

}  // namespace

TEST(SyslogLog, WritesWholeLinesToStandardErrorFromManyThreads) {
    TempDir dir;
    const std::string captured = dir.file("stderr");
    const auto lineOf = [](int writer) { return "RevedOzovez: test line of writer " + std::to_string(writer) + std::string(300, 'x'); };
    {
        StandardErrorTo standardError(captured);
        SyslogLog log;
        std::vector<std::thread> writers;
        for (int writer = 0; writer < 4; ++writer)
            writers.emplace_back([&, writer] {
                for (int i = 0; i < 50; ++i) log.write(lineOf(writer));
            });
        for (auto& thread : writers) thread.join();
    }

    std::istringstream lines(fileText(captured).value_or(""));
    std::map<std::string, int> counts;
    for (std::string line; std::getline(lines, line);) ++counts[line];
    std::map<std::string, int> expected;
    for (int writer = 0; writer < 4; ++writer) expected[lineOf(writer)] = 50;
    EXPECT_EQ(counts, expected);
}

TEST(SyslogLog, AppendsToItsFileAndLeavesOutStandardErrorWhenThatIsTheJournal) {
    TempDir dir;
    const std::string captured = dir.write("stderr", "");
    struct stat stream {};
    ASSERT_EQ(::stat(captured.c_str(), &stream), 0);
    const std::string journal = std::to_string(stream.st_dev) + ":" + std::to_string(stream.st_ino);
    std::optional<StandardErrorTo> standardError(std::in_place, captured);

    // The folder is made; an earlier run's lines stay.
    const std::string logFile = dir.file("state/RevedOzovez/RevedOzovez.log");
    struct Case {
        std::string name;
        std::optional<std::string> journalStream;
        bool toStandardError;
    };
    for (const auto& c : std::vector<Case>{{"a terminal", std::nullopt, true},
                                           {"another journal stream", "1:1", true},
                                           {"the journal", journal, false}}) {
        SyslogLog log(logFile, c.journalStream);
        log.write("RevedOzovez: " + c.name);
    }
    standardError.reset();

    EXPECT_EQ(fileText(logFile), "RevedOzovez: a terminal\nRevedOzovez: another journal stream\nRevedOzovez: the journal\n");
    EXPECT_EQ(fileText(captured), "RevedOzovez: a terminal\nRevedOzovez: another journal stream\n");
    struct stat info {};
    ASSERT_EQ(::stat(logFile.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
}

// Whatever lies at the log file's path, a line is never held up: it goes to the system log and
// standard error, with one line that names the path and what lies there, and what lies there
// is left as it was. A regular file of its own is written, made 0600 first.
TEST(SyslogLog, WhatLiesAtTheLogPathNeverHoldsALineUp) {
    struct Case {
        std::string name;
        // Sets up the path; what else must stay as it was is checked by `after`.
        std::function<void(TempDir& dir, const std::string& path)> before;
        // The problem line's end after the path; empty when the file is written.
        std::string told;
        std::function<void(TempDir& dir, const std::string& path)> after = [](TempDir&, const std::string&) {};
    };
    // A reader that never drains the pipe, held open for the whole case.
    auto reader = std::make_shared<UniqueFd>();
    const std::string only = ", not a log file; logging to the system log and standard error only";
    const std::vector<Case> cases = {
        {"a named pipe nobody reads",
         [](TempDir&, const std::string& path) { ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0); },
         " is a named pipe (FIFO)" + only},
        {"a named pipe a process reads",
         [reader](TempDir&, const std::string& path) {
             ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
             *reader = UniqueFd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
             ASSERT_TRUE(*reader);
         },
         " is a named pipe (FIFO)" + only,
         [reader](TempDir&, const std::string&) {
             char byte;
             EXPECT_LE(::read(reader->get(), &byte, 1), 0) << "the pipe was written to";
             reader->reset();
         }},
        {"a folder", [](TempDir&, const std::string& path) { fs::create_directories(path); }, " is a folder" + only},
        {"a link to a file",
         [](TempDir& dir, const std::string& path) {
             fs::create_symlink(dir.write("target", "mine\n"), path);
             fs::permissions(dir.file("target"), fs::perms(0644));
         },
         " is a symbolic link to TARGET" + only,
         [](TempDir& dir, const std::string&) {
             EXPECT_EQ(fileText(dir.file("target")), "mine\n");
             EXPECT_EQ(modeOf(dir.file("target")), 0644u);
         }},
        {"a dangling link",
         [](TempDir& dir, const std::string& path) { fs::create_symlink(dir.file("target"), path); },
         " is a symbolic link to TARGET" + only,
         [](TempDir& dir, const std::string&) { EXPECT_FALSE(fs::exists(dir.file("target"))); }},
        {"a file with another name",
         [](TempDir& dir, const std::string& path) {
             const std::string other = dir.write("target", "mine\n");
             fs::create_directories(fs::path(path).parent_path());
             fs::create_hard_link(other, path);
         },
         " is a file with 2 names (hard links)" + only,
         [](TempDir& dir, const std::string&) { EXPECT_EQ(fileText(dir.file("target")), "mine\n"); }},
        {"a file anyone may read and write",
         [](TempDir& dir, const std::string& path) {
             dir.write("state/RevedOzovez/RevedOzovez.log", "earlier\n");
             fs::permissions(path, fs::perms(0666));
         },
         "",
         [](TempDir&, const std::string& path) {
             EXPECT_EQ(modeOf(path), 0600u);
             EXPECT_EQ(fileText(path), "earlier\nRevedOzovez: first\nRevedOzovez: second\n");
         }},
    };
    for (const auto& c : cases) {
        TempDir dir;
        const std::string path = dir.file("state/RevedOzovez/RevedOzovez.log");
        fs::create_directories(fs::path(path).parent_path());
        c.before(dir, path);
        const std::string captured = dir.file("stderr");
        {
            StandardErrorTo standardError(captured);
            auto log = std::make_shared<SyslogLog>(path);
            auto done = std::make_shared<Signal>();
            std::thread([log, done] {
                log->write("RevedOzovez: first");
                log->write("RevedOzovez: second");
                done->notify();
            }).detach();
            ASSERT_TRUE(done->waitFor(1, std::chrono::duration_cast<std::chrono::seconds>(loadedWait)))
                << c.name << ": a line was held up";
        }
        std::string told = c.told;
        if (auto at = told.find("TARGET"); at != std::string::npos) told.replace(at, 6, dir.file("target"));
        const std::string printed = fileText(captured).value_or("");
        const std::string expected = (told.empty() ? "" : "RevedOzovez: " + path + told + "\n") +
                                     "RevedOzovez: first\nRevedOzovez: second\n";
        EXPECT_EQ(printed, expected) << c.name;
        c.after(dir, path);
    }
}

// Writes that fail (a full disk; here the file-size limit) are told once, and the lines still
// reach the system log and standard error.
TEST(SyslogLog, WritesThatFailAreToldOnce) {
    TempDir dir;
    constexpr rlim_t limit = 64 * 1024;
    const std::string path = dir.write("state/RevedOzovez/RevedOzovez.log", std::string(limit, '.'));
    const std::string captured = dir.file("stderr");
    rlimit saved {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    const auto disposition = std::signal(SIGXFSZ, SIG_IGN);
    {
        StandardErrorTo standardError(captured);
        rlimit bounded = saved;
        bounded.rlim_cur = limit;
        ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &bounded), 0);
        SyslogLog log(path);
        log.write("RevedOzovez: first");
        log.write("RevedOzovez: second");
        ::setrlimit(RLIMIT_FSIZE, &saved);
    }
    std::signal(SIGXFSZ, disposition);
    EXPECT_EQ(fileText(captured), "RevedOzovez: cannot write the log file " + path + ": File too large\n"
                                  "RevedOzovez: first\nRevedOzovez: second\n");
    EXPECT_EQ(fs::file_size(path), limit);
}

// What keeps lines from the file is the resident's status while it lasts: something at the path
// until it goes, which is found without a line being written; a failed write until a line is.
TEST(SyslogLog, WhatKeepsLinesFromTheFileLastsUntilItGoes) {
    TempDir dir;
    const std::string path = dir.file("state/RevedOzovez/RevedOzovez.log");
    const std::string captured = dir.file("stderr");
    fs::create_directories(fs::path(path).parent_path());
    ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
    const std::string pipe = path + " is a named pipe (FIFO), not a log file; logging to the system log and standard error only";
    {
        StandardErrorTo standardError(captured);
        SyslogLog log(path);
        EXPECT_EQ(log.fileProblem(), std::nullopt) << "nothing was kept from it yet";
        log.write("RevedOzovez: first");
        EXPECT_EQ(log.fileProblem(), pipe);
        EXPECT_EQ(log.fileProblem(), pipe);
        fs::remove(path);
        fs::create_directory(path);
        EXPECT_EQ(log.fileProblem(), path + " is a folder, not a log file; logging to the system log and standard error only");
        fs::remove(path);
        EXPECT_EQ(log.fileProblem(), std::nullopt);
        log.write("RevedOzovez: second");
    }
    EXPECT_EQ(fileText(captured), "RevedOzovez: " + pipe + "\nRevedOzovez: first\nRevedOzovez: " + path +
                                      " is a folder, not a log file; logging to the system log and standard error only\n"
                                      "RevedOzovez: second\n");
    EXPECT_EQ(fileText(path), "RevedOzovez: second\n");

    constexpr rlim_t limit = 64 * 1024;
    dir.write("state/RevedOzovez/RevedOzovez.log", std::string(limit, '.'));
    rlimit saved {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    const auto disposition = std::signal(SIGXFSZ, SIG_IGN);
    {
        StandardErrorTo standardError(captured);
        SyslogLog log(path);
        rlimit bounded = saved;
        bounded.rlim_cur = limit;
        ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &bounded), 0);
        log.write("RevedOzovez: third");
        const std::string full = "cannot write the log file " + path + ": File too large";
        EXPECT_EQ(log.fileProblem(), full);
        ::setrlimit(RLIMIT_FSIZE, &saved);
        EXPECT_EQ(log.fileProblem(), full) << "no line has reached the file since";
        log.write("RevedOzovez: fourth");
        EXPECT_EQ(log.fileProblem(), std::nullopt);
    }
    std::signal(SIGXFSZ, disposition);
    EXPECT_TRUE(fileText(path).value_or("").ends_with(".RevedOzovez: fourth\n"));
}

// Past the bound the file becomes "<path>.1", replacing the older one, and a new file begins;
// another writer whose file was turned over, or deleted, opens the path again.
TEST(LogFile, PastItsBoundItIsTurnedOverAndEveryWriterFollowsThePath) {
    TempDir dir;
    const std::string path = dir.file("state/RevedOzovez/RevedOzovez.log"), old = path + ".1";
    LogFile one(path, 100), other(path, 100);
    const auto line = [](char mark) { return std::string(29, mark) + "\n"; };  // 30 bytes
    for (char mark : {'a', 'b', 'c'}) EXPECT_EQ(one.append(line(mark)), std::nullopt);
    EXPECT_FALSE(fs::exists(old)) << "turned over at 90 bytes";
    EXPECT_EQ(other.append(line('d')), std::nullopt);
    EXPECT_EQ(fileText(old), line('a') + line('b') + line('c'));
    EXPECT_EQ(fileText(path), line('d'));
    EXPECT_EQ(modeOf(path), 0600u);
    // The first writer's file is the old one now: it writes to the new one.
    EXPECT_EQ(one.append(line('e')), std::nullopt);
    EXPECT_EQ(fileText(old), line('a') + line('b') + line('c'));
    EXPECT_EQ(fileText(path), line('d') + line('e'));
    for (char mark : {'f', 'g'}) EXPECT_EQ(other.append(line(mark)), std::nullopt);
    // One old file is kept.
    EXPECT_EQ(fileText(old), line('d') + line('e') + line('f'));
    EXPECT_EQ(fileText(path), line('g'));
    // A line longer than the bound still goes to a file of its own.
    EXPECT_EQ(one.append(std::string(150, 'h') + "\n"), std::nullopt);
    EXPECT_EQ(fileText(path), std::string(150, 'h') + "\n");

    fs::remove(path);
    EXPECT_EQ(one.append(line('i')), std::nullopt);
    EXPECT_EQ(fileText(path), line('i'));
    // A folder in the way of the old file's name: told once; the file stays at its bound.
    fs::remove(old);
    fs::create_directories(old + "/x");
    for (char mark : {'j', 'k'}) EXPECT_EQ(one.append(line(mark)), std::nullopt);
    const auto told = one.append(line('l'));
    ASSERT_TRUE(told);
    EXPECT_TRUE(told->starts_with("cannot turn the log file " + path + " over to " + old + ": ")) << *told;
    EXPECT_EQ(one.append(line('m')), std::nullopt);
    EXPECT_EQ(fileText(path), line('i') + line('j') + line('k'));
}

// Under a unit that sends standard error to the log file, each line is in it once, also after
// it was turned over: standard error then follows to the new file.
TEST(SyslogLog, StandardErrorThatIsTheLogFileGetsEachLineOnce) {
    TempDir dir;
    const std::string path = dir.write("state/RevedOzovez/RevedOzovez.log", std::string(LogFile::defaultBound - 30, '.'));
    {
        StandardErrorTo standardError(path);
        SyslogLog log(path);
        log.write("RevedOzovez: first");
        log.write("RevedOzovez: second, which turns it over");
        EXPECT_TRUE(sameFile(STDERR_FILENO, path)) << "standard error stayed with the old file";
        log.write("RevedOzovez: third");
    }
    const std::string old = fileText(path + ".1").value_or("");
    EXPECT_EQ(old.substr(old.size() - 19), "RevedOzovez: first\n");
    EXPECT_EQ(occurrences(old, "RevedOzovez:"), 1u);
    EXPECT_EQ(fileText(path), "RevedOzovez: second, which turns it over\nRevedOzovez: third\n");
}
