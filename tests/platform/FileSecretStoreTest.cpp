#include "platform/files/FileSecretStore.hpp"

#include "platform/files/AtomicFile.hpp"

#include "FakeLog.hpp"
#include "FileMode.hpp"
#include "TempDir.hpp"
#include "FileText.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace {

class FileSecretStoreTest : public ::testing::Test {
protected:
    TempDir dir;
    Paths paths = Paths::fromEnvironment({{"HOME", dir.path()}});
    std::string folder = paths.supportDir() + "/secrets";
    FakeLog log;
    FileSecretStore store{paths, log};
};

}  // namespace

TEST_F(FileSecretStoreTest, KeepsEachSecretInAPrivateFile) {
    const std::string key("\x01\0\xFFkey", 6);
    ASSERT_TRUE(store.write("local-pairing", key));
    ASSERT_TRUE(store.write("tls-p12", "passphrase"));
    EXPECT_EQ(store.read("local-pairing"), key);
    EXPECT_EQ(store.read("tls-p12"), "passphrase");
    EXPECT_EQ(store.read("unknown"), std::nullopt);
    EXPECT_EQ(modeOf(folder), 0700u);
    EXPECT_EQ(modeOf(folder + "/local-pairing"), 0600u);
    EXPECT_EQ(modeOf(paths.supportDir()), 0700u);
}

TEST_F(FileSecretStoreTest, TightensALooserSecretsFolder) {
    std::filesystem::create_directories(folder);
    ASSERT_EQ(::chmod(folder.c_str(), 0755), 0);
    ASSERT_TRUE(store.write("local-pairing", "key"));
    EXPECT_EQ(modeOf(folder), 0700u);
}

TEST_F(FileSecretStoreTest, ReplacesAWholeSecretByRenaming) {
    ASSERT_TRUE(store.write("local-pairing", "a much longer old secret"));
    const std::string file = folder + "/local-pairing";
    const std::string link = dir.file("old-version");
    ASSERT_EQ(::link(file.c_str(), link.c_str()), 0);
    ASSERT_TRUE(store.write("local-pairing", "new"));
    EXPECT_EQ(store.read("local-pairing"), "new");
    // The old file was never rewritten in place: a reader holding it still sees it whole.
    EXPECT_EQ(fileText(link), "a much longer old secret");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder), {}), 1);
}

TEST_F(FileSecretStoreTest, RemovingIsTrueWhenTheSecretIsGone) {
    ASSERT_TRUE(store.write("local-pairing", "key"));
    EXPECT_TRUE(store.remove("local-pairing"));
    EXPECT_EQ(store.read("local-pairing"), std::nullopt);
    EXPECT_TRUE(store.remove("local-pairing"));
}

TEST_F(FileSecretStoreTest, RefusesAccountNamesThatAreNotPlainFileNames) {
    ASSERT_TRUE(writeFileAtomically(paths.supportDir() + "/outside", "not a secret", 0600));
    for (const std::string& account : {std::string(), std::string("."), std::string(".."), std::string("../outside"),
                                      std::string("a/b"), std::string("/etc/passwd"), std::string(".hidden"),
                                      std::string("a\0b", 3)}) {
        SCOPED_TRACE(account);
        EXPECT_FALSE(FileSecretStore::isValidAccount(account));
        EXPECT_FALSE(store.write(account, "x"));
        EXPECT_EQ(store.read(account), std::nullopt);
        EXPECT_FALSE(store.remove(account));
    }
    EXPECT_EQ(fileText(paths.supportDir() + "/outside"), "not a secret");
    EXPECT_FALSE(std::filesystem::exists(folder + "/a"));
}

TEST_F(FileSecretStoreTest, AnItemLargerThanTheCapOrNoRegularFileIsNeitherWrittenNorRead) {
    EXPECT_FALSE(store.write("large", std::string(FileSecretStore::maxBytes + 1, 'k')));
    EXPECT_FALSE(std::filesystem::exists(folder + "/large"));
    ASSERT_TRUE(store.write("largest", std::string(FileSecretStore::maxBytes, 'k')));
    EXPECT_EQ(store.read("largest")->size(), FileSecretStore::maxBytes);

    // Put there by someone else: it is passed over with a log line, never waited on.
    ASSERT_TRUE(writeFileAtomically(folder + "/grown", std::string(FileSecretStore::maxBytes + 1, 'k'), 0600));
    ASSERT_EQ(::mkfifo((folder + "/fifo").c_str(), 0600), 0);
    EXPECT_EQ(store.read("grown"), std::nullopt);
    EXPECT_EQ(store.read("fifo"), std::nullopt);
    EXPECT_TRUE(log.contains(folder + "/grown is larger than 65536 bytes"));
    EXPECT_TRUE(log.contains(folder + "/fifo is not a regular file"));
}
