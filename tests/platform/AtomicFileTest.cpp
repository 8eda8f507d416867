#include "platform/AtomicFile.hpp"

#include "FileMode.hpp"
#include "TempDir.hpp"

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
        EXPECT_EQ(readWholeFile(file), bytes);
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
    EXPECT_EQ(readWholeFile(dir.file("missing/file")), std::nullopt);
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
        const auto content = readWholeFile(file);
        ++reads;
        if (content != first && content != second) ++mixed;
    }
    writer.join();
    EXPECT_GT(reads, 0u);
    EXPECT_EQ(mixed, 0u);
    EXPECT_EQ(entriesIn(dir.path()), 1u);
}
