#include "core/parsers/Frames.hpp"

#include "TempDir.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

using namespace std::string_literals;

namespace {

std::string padded(std::string_view head, std::size_t size) {
    std::string bytes(head);
    bytes.resize(size, 'x');
    return bytes;
}

// A sparse file of `size` bytes that starts with `head`, so large sizes cost no disk.
std::string sparse(const TempDir& dir, std::string_view name, std::string_view head, off_t size) {
    const std::string path = dir.write(name, head);
    EXPECT_EQ(::truncate(path.c_str(), size), 0);
    return path;
}

}  // namespace

TEST(Frames, ReadImageAcceptsTheKnownSignaturesFromThirteenBytes) {
    TempDir dir;
    struct Case { const char* name; std::string bytes; bool image; };
    const Case cases[] = {
        {"png12", padded("\x89PNG", 12), false},
        {"png13", padded("\x89PNG", 13), true},
        {"jpeg", padded("\xFF\xD8\xFF", 20), true},
        {"gif", padded("GIF89a", 20), true},
        {"webp", padded("RIFF\x10\0\0\0WEBPVP8 "s, 20), true},
        {"wav", padded("RIFF\x10\0\0\0WAVEfmt "s, 20), false},
        {"heic", padded("\0\0\0\x18" "ftypheic"s, 20), true},
        {"text", padded("hello, world", 20), false},
    };
    for (const auto& c : cases) {
        const auto got = Frames::readImage(dir.write(c.name, c.bytes), "/nowhere");
        EXPECT_EQ(got.has_value(), c.image) << c.name;
        if (got) {
            EXPECT_EQ(*got, c.bytes) << c.name;
        }
    }
}

TEST(Frames, ReadImageRefusesFifteenMillionBytesWithoutReadingThem) {
    TempDir dir;
    const auto largest = sparse(dir, "largest", "\xFF\xD8\xFF", 14'999'999);
    const auto tooLarge = sparse(dir, "too-large", "\xFF\xD8\xFF", 15'000'000);
    ASSERT_EQ(::chmod(tooLarge.c_str(), 0), 0);  // a read would fail; the size check comes first

    const auto got = Frames::readImage(largest, "/nowhere");
    ASSERT_TRUE(got);
    EXPECT_EQ(got->size(), 14'999'999u);
    EXPECT_EQ(Frames::readImage(tooLarge, "/nowhere"), std::nullopt);
}

TEST(Frames, ReadImageExpandsTheHomeTildeAndFollowsLinks) {
    TempDir home;
    const std::string png = padded("\x89PNG", 16);
    const auto target = home.write("shots/a.png", png);
    ASSERT_EQ(::symlink(target.c_str(), home.file("link.png").c_str()), 0);
    ASSERT_EQ(::symlink(home.file("gone.png").c_str(), home.file("broken.png").c_str()), 0);

    EXPECT_EQ(Frames::readImage("~/shots/a.png", home.path()), png);
    EXPECT_EQ(Frames::readImage(home.file("link.png"), "/nowhere"), png);
    EXPECT_EQ(Frames::readImage(home.file("broken.png"), "/nowhere"), std::nullopt);
    EXPECT_EQ(Frames::readImage(home.file("missing.png"), "/nowhere"), std::nullopt);
    EXPECT_EQ(Frames::readImage(home.file("shots"), "/nowhere"), std::nullopt);
}

TEST(Frames, DirIsAPrivateFolderBesideTheStore) {
    TempDir home;
    const auto paths = Paths::fromEnvironment({{"HOME", home.path()}});
    const std::string frames = Frames::dir(paths);
    EXPECT_EQ(frames, paths.supportDir() + "/frames");
    struct stat info {};
    ASSERT_EQ(::stat(frames.c_str(), &info), 0);
    EXPECT_TRUE(S_ISDIR(info.st_mode));
    EXPECT_EQ(info.st_mode & 0777, 0700u);
}
