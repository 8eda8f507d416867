#include "platform/files/AtomicFile.hpp"

#include "FileMode.hpp"
#include "TempDir.hpp"
#include "FileText.hpp"
#include "FakeLog.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <sys/stat.h>
#include <thread>

namespace {

size_t entriesIn(const std::string& folder) {
    size_t count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(folder)) ++count;
    return count;
}

}  // namespace

TEST(AtomicFile, WritesTheBytesWithExactlyTheMode) {
    TempDir dir;
    const mode_t previousMask = ::umask(0077);
    for (const mode_t mode : {mode_t(0600), mode_t(0644), mode_t(0755)}) {
        const std::string file = dir.file("file" + std::to_string(mode));
        const std::string bytes("binary\0\xFF data", 14);
        ASSERT_TRUE(writeFileAtomically(file, bytes, mode));
        EXPECT_EQ(fileText(file), bytes);
        EXPECT_EQ(modeOf(file), mode);
    }
    ::umask(previousMask);
    EXPECT_EQ(entriesIn(dir.path()), 3u);
}

TEST(AtomicFile, AFailedWriteLeavesTheOldFileAndNoTemporary) {
    TempDir dir;
    std::filesystem::create_directories(dir.file("folder/inside"));
    EXPECT_FALSE(writeFileAtomically(dir.file("folder"), "over a folder", 0600));
    EXPECT_TRUE(std::filesystem::is_directory(dir.file("folder/inside")));
    EXPECT_FALSE(writeFileAtomically(dir.file("missing/file"), "bytes", 0600));
    EXPECT_EQ(entriesIn(dir.path()), 1u);
    EXPECT_EQ(fileText(dir.file("missing/file")), std::nullopt);
}

TEST(AtomicFile, AReaderSeesTheOldOrTheNewContentNeverAMix) {
    TempDir dir;
    const std::string file = dir.file("settings");
    const std::string first(1 << 20, 'a'), second(1 << 19, 'b');
    ASSERT_TRUE(writeFileAtomically(file, first, 0600));
    std::atomic<bool> writing = true;
    std::thread writer([&] {
        for (int i = 0; i < 40; ++i) (void)writeFileAtomically(file, i % 2 ? first : second, 0600);
        writing = false;
    });
    size_t mixed = 0, reads = 0;
    while (writing) {
        const auto content = fileText(file);
        ++reads;
        if (content != first && content != second) ++mixed;
    }
    writer.join();
    EXPECT_GT(reads, 0u);
    EXPECT_EQ(mixed, 0u);
    EXPECT_EQ(entriesIn(dir.path()), 1u);
}

// What the companion reads by path must never wait on, or fill memory from, what is there in
// place of a file; and it says why it passed a file over, unless there was none.
TEST(ReadRegularFile, ReadsOnlyARegularFileWithinItsCap) {
    TempDir dir;
    const std::string fifo = dir.file("fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::filesystem::create_symlink("/dev/zero", dir.file("zero"));
    std::filesystem::create_directory(dir.file("folder"));
    ASSERT_TRUE(writeFileAtomically(dir.file("small"), "12345678", 0600));
    ASSERT_TRUE(writeFileAtomically(dir.file("large"), "123456789", 0600));
    std::filesystem::create_symlink(dir.file("small"), dir.file("link"));
    struct Case {
        std::string path;
        std::optional<std::string> read;
        std::string logged;  // empty: nothing
        bool opens = false;  // by openRegularFile
    };
    const Case cases[] = {
        {dir.file("small"), "12345678", "", true},
        {dir.file("link"), "12345678", "", true},
        {dir.file("empty"), std::nullopt, ""},
        {dir.file("large"), std::nullopt, dir.file("large") + " is larger than 8 bytes; it is not read", true},
        {fifo, std::nullopt, fifo + " is not a regular file; it is not read"},
        {dir.file("zero"), std::nullopt, dir.file("zero") + " is not a regular file; it is not read"},
        {dir.file("folder"), std::nullopt, dir.file("folder") + " is not a regular file; it is not read"},
        {dir.file("small/below"), std::nullopt, ""},
        // A size of 0 that holds more.
        {"/proc/self/status", std::nullopt, "/proc/self/status is larger than 8 bytes; it is not read", true},
    };
    for (const auto& c : cases) {
        FakeLog log;
        EXPECT_EQ(readRegularFile(c.path, 8, log), c.read) << c.path;
        const auto expected = c.logged.empty() ? std::vector<std::string>{}
                                               : std::vector<std::string>{"RevedOzovez: " + c.logged};
        EXPECT_EQ(log.lines(), expected) << c.path;
        EXPECT_EQ(bool(openRegularFile(c.path)), c.opens) << c.path;
    }
}

TEST(AtomicFile, CopiesAWholeFileWithTheModeOverTheOldOne) {
    TempDir dir;
    std::string bytes;
    for (int i = 0; i < (3 << 20); ++i) bytes += char(i * 7 % 251);  // more than one read, any byte
    const std::string source = dir.write("source", bytes);
    const std::string target = dir.file("target");
    ASSERT_TRUE(writeFileAtomically(target, "old", 0600));
    ASSERT_TRUE(copyFileAtomically(source, target, 0755));
    EXPECT_EQ(fileText(target), bytes);
    EXPECT_EQ(modeOf(target), 0755u);
    EXPECT_EQ(entriesIn(dir.path()), 2u);
}

TEST(AtomicFile, ACopyFromNothingOrAFifoLeavesTheOldFileAndNoTemporary) {
    TempDir dir;
    const std::string target = dir.write("target", "old");
    ASSERT_EQ(::mkfifo(dir.file("fifo").c_str(), 0600), 0);
    for (const std::string& source : {dir.file("missing"), dir.file("fifo"), dir.path()}) {
        EXPECT_FALSE(copyFileAtomically(source, target, 0755)) << source;
        EXPECT_EQ(fileText(target), "old") << source;
    }
    EXPECT_EQ(entriesIn(dir.path()), 2u);
}
