#include "core/daemon/PairingImage.hpp"

#include "FileMode.hpp"
#include "TempDir.hpp"
#include "platform/files/Paths.hpp"
#include "FileText.hpp"

#include <gtest/gtest.h>

#include <filesystem>

namespace fs = std::filesystem;

namespace {

Paths pathsFor(const TempDir& home, bool withRuntimeDir) {
    Paths::Environment environment{{"HOME", home.path()}};
    if (withRuntimeDir) environment["XDG_RUNTIME_DIR"] = home.file("run");
    return Paths::fromEnvironment(environment);
}

TEST(PairingImageTest, LivesInTheRuntimeFolderElseTheSupportFolder) {
    TempDir home;
    fs::create_directories(home.file("run"));
    EXPECT_EQ(PairingImage(pathsFor(home, true)).path(), home.file("run") + "/vazezi-ruvuru-pair.png");
    const Paths withoutRuntime = pathsFor(home, false);
    EXPECT_EQ(PairingImage(withoutRuntime).path(), withoutRuntime.supportDir() + "/vazezi-ruvuru-pair.png");
}

TEST(PairingImageTest, IsPrivateReplacesAPlantedLinkAndGoesAwayOnRemove) {
    TempDir home;
    fs::create_directories(home.file("run"));
    const PairingImage image(pathsFor(home, true));
    // Somebody's link at the name must be replaced, not written through.
    const std::string elsewhere = home.write("elsewhere", "keep");
    fs::create_symlink(elsewhere, image.path());

    ASSERT_TRUE(image.write("png bytes"));
    EXPECT_FALSE(fs::is_symlink(image.path()));
    EXPECT_EQ(fileText(image.path()), "png bytes");
    EXPECT_EQ(modeOf(image.path()), mode_t(0600));
    EXPECT_EQ(fileText(elsewhere), "keep");

    ASSERT_TRUE(image.write("newer"));
    EXPECT_EQ(fileText(image.path()), "newer");
    image.remove();
    EXPECT_FALSE(fs::exists(image.path()));
}

}  // namespace
