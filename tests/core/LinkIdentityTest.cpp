#include "core/link/Link.hpp"

#include "FakeClock.hpp"
#include "FakeLog.hpp"
#include "FakeProcessRunner.hpp"
#include "FakeSecretStore.hpp"
#include "FileText.hpp"
#include "TempDir.hpp"
#include "core/crypto/Crypto.hpp"
#include "kit/store/Store.hpp"
#include "kit/text/Text.hpp"
#include "platform/process/SpawnProcessRunner.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <sys/stat.h>

namespace fs = std::filesystem;

namespace {

// Runs the real programs and remembers each call.
class RecordingRunner final : public ProcessRunner {
public:
    bool sh(const std::string& path, const std::vector<std::string>& arguments) override {
        return real_.sh(path, arguments);
    }
    Result run(const std::string& path, const std::vector<std::string>& arguments,
               const std::map<std::string, std::string>& environment = {}) override {
        calls.push_back({true, path, arguments, environment});
        return real_.run(path, arguments, environment);
    }
    Result output(const std::string& path, const std::vector<std::string>& arguments) override {
        calls.push_back({true, path, arguments, {}, true});
        return real_.output(path, arguments);
    }
    std::vector<FakeProcessRunner::Call> calls;

private:
    SpawnProcessRunner real_;
};

class LinkIdentityTest : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(supportDir);
        fs::create_directories(tempDir);
    }
    LinkPlatform platform(ProcessRunner& runner) { return {runner, secrets, log, supportDir, tempDir}; }
    std::string identityPath() const { return supportDir + "/tls.p12"; }
    bool tempIsEmpty() const { return fs::is_empty(tempDir); }
    std::string fingerprint(ProcessRunner& runner) { return Link::fingerprintOf(Link::identity(platform(runner))); }

    // The text of the RelayError that making or loading raises, or "" when none does.
    std::string failure(ProcessRunner& runner) {
        try {
            Link::identity(platform(runner));
        } catch (const RelayError& error) {
            return error.description();
        }
        return "";
    }

    TempDir dir;
    std::string supportDir = dir.file("support");
    std::string tempDir = dir.file("tmp");
    FakeSecretStore secrets;
    FakeLog log;
    RecordingRunner openssl;
};

TEST_F(LinkIdentityTest, FirstStartMakesAPrivateIdentityWithTwoOpensslRuns) {
    const std::string print = fingerprint(openssl);
    EXPECT_EQ(print.size(), 44u);
    ASSERT_EQ(openssl.calls.size(), 2u);

    const auto& request = openssl.calls[0];
    EXPECT_EQ(request.path, "/usr/bin/openssl");
    ASSERT_EQ(request.arguments.size(), 17u);
    const std::string folder = fs::path(request.arguments[10]).parent_path().string();
    EXPECT_TRUE(fs::path(folder).filename().string().starts_with("quobel-tls-"));
    EXPECT_EQ(fs::path(folder).parent_path().string(), tempDir);
    EXPECT_EQ(request.arguments,
              (std::vector<std::string>{"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                                        "-pkeyopt", "ec_param_enc:named_curve", "-nodes", "-keyout",
                                        folder + "/key.pem", "-out", folder + "/cert.pem", "-days", "3650", "-subj",
                                        "/CN=Vazezi Ruvuru"}));
    EXPECT_TRUE(request.environment.empty());

    const auto& archive = openssl.calls[1];
    EXPECT_EQ(archive.arguments[0], "pkcs12");
    EXPECT_EQ(archive.arguments.back(), "env:TLS_P12_PASS");
    const std::string passphrase = secrets.items().at("tls-p12");
    EXPECT_EQ(archive.environment, (std::map<std::string, std::string>{{"TLS_P12_PASS", passphrase}}));
    for (const auto& call : openssl.calls)
        for (const auto& argument : call.arguments) EXPECT_EQ(argument.find(passphrase), std::string::npos);
    EXPECT_EQ(passphrase.size(), 32u);
    EXPECT_EQ(passphrase.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_"),
              std::string::npos);

    struct stat info{};
    ASSERT_EQ(::stat(identityPath().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0600u);
    EXPECT_TRUE(tempIsEmpty());
    EXPECT_EQ(fs::directory_iterator(supportDir)->path().filename(), "tls.p12");
}

TEST_F(LinkIdentityTest, SecondStartLoadsTheSameIdentityWithoutOpenssl) {
    const std::string first = fingerprint(openssl);
    openssl.calls.clear();
    auto identity = Link::identity(platform(openssl));
    EXPECT_TRUE(openssl.calls.empty());
    EXPECT_EQ(Link::fingerprintOf(identity), first);
    EXPECT_EQ(first, Text::base64(Crypto::sha256(Link::certDER(identity))));
}

TEST_F(LinkIdentityTest, AMissingFileOrPassphraseMakesANewIdentity) {
    const std::string first = fingerprint(openssl);
    const std::string firstPassphrase = secrets.items().at("tls-p12");
    fs::remove(identityPath());
    const std::string second = fingerprint(openssl);
    EXPECT_NE(second, first);
    EXPECT_NE(secrets.items().at("tls-p12"), firstPassphrase);

    ASSERT_TRUE(secrets.remove("tls-p12"));
    EXPECT_NE(fingerprint(openssl), second);
    EXPECT_EQ(openssl.calls.size(), 6u);
}

TEST_F(LinkIdentityTest, AFailedOpensslRunRaisesAndLeavesNothingBehind) {
    FakeProcessRunner missing;  // unscripted: the program cannot be started
    EXPECT_EQ(failure(missing), "could not make the TLS certificate (openssl)");
    EXPECT_EQ(missing.calls().size(), 1u);

    FakeProcessRunner secondFails;
    secondFails.script("/usr/bin/openssl", {true, ""});
    secondFails.script("/usr/bin/openssl", {false, "error"});
    EXPECT_EQ(failure(secondFails), "could not make the TLS certificate (openssl)");
    EXPECT_EQ(secondFails.calls().size(), 2u);

    EXPECT_TRUE(tempIsEmpty());
    EXPECT_FALSE(fs::exists(identityPath()));
    EXPECT_FALSE(secrets.read("tls-p12"));
}

TEST_F(LinkIdentityTest, AnIdentityThatDoesNotOpenIsKeptAsideAndMadeAgain) {
    struct Damage {
        std::string name;
        std::function<void()> apply;
        bool keptAside;
        std::string logged;
        std::string refused = "";  // why the file was not read, when it was not
    };
    const std::vector<Damage> damages = {
        {"a FIFO", [&] { fs::remove(identityPath()); ASSERT_EQ(::mkfifo(identityPath().c_str(), 0600), 0); }, true,
         "could not load", "is not a regular file"},
        {"a link to /dev/zero", [&] { fs::remove(identityPath()); fs::create_symlink("/dev/zero", identityPath()); },
         true, "could not load", "is not a regular file"},
        {"over the cap", [&] { dir.write("support/tls.p12", std::string((1 << 20) + 1, '0')); }, true,
         "could not load", "is larger than 1048576 bytes"},
        {"garbage file", [&] { dir.write("support/tls.p12", "not PKCS#12"); }, true, "could not load"},
        {"empty file", [&] { dir.write("support/tls.p12", ""); }, true, "could not load"},
        {"another passphrase", [&] { ASSERT_TRUE(secrets.write("tls-p12", "another passphrase")); }, true,
         "could not load"},
        {"no passphrase", [&] { ASSERT_TRUE(secrets.remove("tls-p12")); }, true, "passphrase is missing"},
        {"no file", [&] { fs::remove(identityPath()); }, false, "certificate is missing"},
    };
    for (const auto& damage : damages) {
        SCOPED_TRACE(damage.name);
        bool renewed = true;
        const std::string before = Link::fingerprintOf(Link::identity(platform(openssl), &renewed));
        EXPECT_FALSE(renewed);
        log.clear();
        damage.apply();
        const bool regular = fs::is_regular_file(identityPath());
        const auto file = regular ? fileText(identityPath()) : std::nullopt;
        const std::string after = Link::fingerprintOf(Link::identity(platform(openssl), &renewed));
        EXPECT_TRUE(renewed);
        EXPECT_NE(after, before);
        EXPECT_EQ(after, fingerprint(openssl)) << "the new identity loads on the next start";
        const std::string aside = identityPath() + ".damaged";
        EXPECT_EQ(fs::exists(fs::symlink_status(aside)), damage.keptAside);
        if (damage.keptAside && regular) {
            EXPECT_EQ(fileText(aside), file);
        }
        ASSERT_EQ(log.lines().size(), damage.refused.empty() ? 1u : 2u);
        if (!damage.refused.empty()) {
            EXPECT_TRUE(log.lines()[0].ends_with(damage.refused + "; it is not read"));
        }
        EXPECT_NE(log.lines().back().find(damage.logged), std::string::npos) << log.lines().back();
        EXPECT_NE(log.lines().back().find("paired again"), std::string::npos) << log.lines().back();
        fs::remove(aside);
    }
}

TEST_F(LinkIdentityTest, AMissingTemporaryFolderRaisesTheFileSystemError) {
    fs::remove(tempDir);
    EXPECT_THROW(Link::identity(platform(openssl)), fs::filesystem_error);
    EXPECT_TRUE(openssl.calls.empty());
}

TEST_F(LinkIdentityTest, PairingPayloadHasSortedKeysAndNumbers) {
    FakeClock clock;
    Store store(":memory:", log, clock);
    Link link(store, 0, platform(openssl));
    EXPECT_EQ(link.qr("S0VZ"), std::nullopt) << "no code without the certificate's pin";
    link.start();
    const std::string payload = link.qr("S0VZ").value();
    EXPECT_TRUE(payload.starts_with("{\"c\":\"" + link.fingerprint() + "\",\"h\":[")) << payload;
    EXPECT_TRUE(payload.ends_with(",\"k\":\"S0VZ\",\"p\":" + std::to_string(link.port()) + ",\"v\":3}")) << payload;
    EXPECT_EQ(payload.find(' '), std::string::npos);
    auto parsed = nlohmann::json::parse(payload);
    EXPECT_EQ(parsed["h"], nlohmann::json(Link::hosts()));
    for (const auto& host : parsed["h"]) EXPECT_EQ(host.get<std::string>().find(':'), std::string::npos);
}

}  // namespace
