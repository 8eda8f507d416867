#include "platform/Log.hpp"


#include "TempDir.hpp"
#include "FileText.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <map>
#include <sstream>
#include <thread>
#include <unistd.h>

TEST(SyslogLog, WritesWholeLinesToStandardErrorFromManyThreads) {
    TempDir dir;
    const std::string captured = dir.file("stderr");
    const int file = ::open(captured.c_str(), O_CREAT | O_WRONLY | O_APPEND | O_CLOEXEC, 0600);
    ASSERT_GE(file, 0);
    const int saved = ::dup(STDERR_FILENO);
    ::dup2(file, STDERR_FILENO);
    ::close(file);

    SyslogLog log;
    const auto lineOf = [](int writer) { return "RevedOzovez: test line of writer " + std::to_string(writer) + std::string(300, 'x'); };
    std::vector<std::thread> writers;
    for (int writer = 0; writer < 4; ++writer)
        writers.emplace_back([&, writer] {
            for (int i = 0; i < 50; ++i) log.write(lineOf(writer));
        });
    for (auto& thread : writers) thread.join();
    ::dup2(saved, STDERR_FILENO);
    ::close(saved);

    std::istringstream lines(fileText(captured).value_or(""));
    std::map<std::string, int> counts;
    for (std::string line; std::getline(lines, line);) ++counts[line];
    std::map<std::string, int> expected;
    for (int writer = 0; writer < 4; ++writer) expected[lineOf(writer)] = 50;
    EXPECT_EQ(counts, expected);
}

TEST(SyslogLog, AppendsToItsFileAndLeavesOutStandardErrorWhenThatIsTheJournal) {
    TempDir dir;
    const std::string captured = dir.file("stderr");
    const int file = ::open(captured.c_str(), O_CREAT | O_WRONLY | O_APPEND | O_CLOEXEC, 0600);
    ASSERT_GE(file, 0);
    struct stat stream {};
    ASSERT_EQ(::fstat(file, &stream), 0);
    const std::string journal = std::to_string(stream.st_dev) + ":" + std::to_string(stream.st_ino);
    const int saved = ::dup(STDERR_FILENO);
    ::dup2(file, STDERR_FILENO);
    ::close(file);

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
    ::dup2(saved, STDERR_FILENO);
    ::close(saved);

    EXPECT_EQ(fileText(logFile), "RevedOzovez: a terminal\nRevedOzovez: another journal stream\nRevedOzovez: the journal\n");
    EXPECT_EQ(fileText(captured), "RevedOzovez: a terminal\nRevedOzovez: another journal stream\n");
    struct stat info {};
    ASSERT_EQ(::stat(logFile.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
}
