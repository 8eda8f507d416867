#include "core/link/Link.hpp"

#include "core/crypto/Crypto.hpp"
#include "kit/text/Text.hpp"
#include "platform/Log.hpp"
#include "platform/files/AtomicFile.hpp"
#include "platform/files/SecretStore.hpp"
#include "platform/process/ProcessRunner.hpp"

#include <openssl/pkcs12.h>
#include <openssl/x509.h>

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

namespace {

const std::string passphraseAccount = "tls-p12";
// An archive of one certificate and its key is a few kilobytes; far more is no identity of ours.
constexpr std::size_t identityBytes = 1 << 20;
const std::string openssl = "/usr/bin/openssl";

// 24 random bytes in URL-safe base64 without fill: 32 characters of A-Z, a-z, 0-9, "-", "_".
std::string newPassphrase() {
    std::string text = Text::base64(Crypto::random(24));
    for (char& c : text) {
        if (c == '+') c = '-';
        if (c == '/') c = '_';
    }
    std::erase(text, '=');
    return text;
}

// A random (version 4) UUID in its upper-case text form.
std::string newUuid() {
    std::string bytes = Crypto::random(16);
    bytes[6] = char((bytes[6] & 0x0F) | 0x40);
    bytes[8] = char((bytes[8] & 0x3F) | 0x80);
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string text;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) text += '-';
        text += digits[(unsigned char)bytes[i] >> 4];
        text += digits[bytes[i] & 0x0F];
    }
    return text;
}

// A private folder for the unencrypted key, removed again whatever happens.
class TemporaryFolder {
public:
    explicit TemporaryFolder(const std::string& parent) {
        path_ = (fs::path(parent) / ("quobel-tls-" + newUuid())).string();
        if (::mkdir(path_.c_str(), 0700) != 0)
            throw fs::filesystem_error("cannot make the temporary folder", path_,
                                       std::error_code(errno, std::generic_category()));
    }
    ~TemporaryFolder() {
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }
    TemporaryFolder(const TemporaryFolder&) = delete;
    TemporaryFolder& operator=(const TemporaryFolder&) = delete;
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

// Two openssl runs: a self-signed P-256 certificate, then the PKCS#12 archive, whose
// passphrase reaches openssl through its environment only.
void makeIdentity(const LinkPlatform& platform, const std::string& path, const std::string& passphrase) {
    TemporaryFolder folder(platform.tempDir);
    const std::string key = folder.path() + "/key.pem";
    const std::string certificate = folder.path() + "/cert.pem";
    const std::string archive = folder.path() + "/tls.p12";
    const RelayError failed("could not make the TLS certificate (openssl)");

    auto request = platform.runner.run(
        openssl, {"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-pkeyopt",
                  "ec_param_enc:named_curve", "-nodes", "-keyout", key, "-out", certificate, "-days", "3650",
                  "-subj", "/CN=Vazezi Ruvuru"});
    if (!request.ok) throw failed;
    auto export_ = platform.runner.run(
        openssl, {"pkcs12", "-export", "-inkey", key, "-in", certificate, "-out", archive, "-passout", "env:TLS_P12_PASS"},
        {{"TLS_P12_PASS", passphrase}});
    if (!export_.ok) throw failed;

    auto bytes = readRegularFile(archive, identityBytes, platform.log);
    if (!bytes || !writeFileAtomically(path, *bytes, 0600)) throw failed;
    platform.secrets.remove(passphraseAccount);
    if (!platform.secrets.write(passphraseAccount, passphrase))
        platform.log.write("RevedOzovez link: could not keep the TLS passphrase; the next start makes a new certificate");
}

TlsIdentity import(const std::string& path, const std::string& passphrase, Log& log) {
    const RelayError failed("could not load the TLS certificate");
    auto bytes = readRegularFile(path, identityBytes, log);
    if (!bytes) throw failed;
    auto data = reinterpret_cast<const unsigned char*>(bytes->data());
    std::unique_ptr<PKCS12, decltype(&PKCS12_free)> archive(d2i_PKCS12(nullptr, &data, long(bytes->size())),
                                                            &PKCS12_free);
    if (!archive) throw failed;
    EVP_PKEY* privateKey = nullptr;
    X509* certificate = nullptr;
    STACK_OF(X509)* chain = nullptr;
    const bool parsed = PKCS12_parse(archive.get(), passphrase.c_str(), &privateKey, &certificate, &chain) == 1;
    sk_X509_pop_free(chain, X509_free);
    TlsIdentity identity(certificate, privateKey);
    if (!parsed || !certificate || !privateKey) throw failed;
    return identity;
}

// Keeps an identity that cannot be opened beside its place, so that nothing stored is lost.
bool setAside(const std::string& path) {
    return std::rename(path.c_str(), (path + ".damaged").c_str()) == 0;
}

}  // namespace

TlsIdentity::TlsIdentity(X509* certificate, EVP_PKEY* privateKey)
    : certificate_(certificate, &X509_free), privateKey_(privateKey, &EVP_PKEY_free) {}

TlsIdentity Link::identity(const LinkPlatform& platform, bool* renewed) {
    const std::string path = platform.supportDir + "/tls.p12";
    const auto passphrase = platform.secrets.read(passphraseAccount);
    std::error_code ignored;
    const bool kept = fs::exists(path, ignored);
    if (renewed) *renewed = false;
    if (passphrase && kept) {
        try {
            return import(path, Text::lossyUtf8(*passphrase), platform.log);
        } catch (const RelayError&) {
            // Damaged, or a passphrase that no longer opens it: failing on every start would
            // keep the phone out for good.
        }
    }
    if (passphrase || kept) {
        const std::string why = !kept       ? "the TLS certificate is missing"
                                : passphrase ? "could not load the TLS certificate"
                                             : "the TLS certificate's passphrase is missing";
        const std::string where = !kept             ? ""
                                  : setAside(path) ? "; it is kept as tls.p12.damaged"
                                                   : "; it could not be set aside and is replaced";
        platform.log.write("RevedOzovez link: " + why + where + ". A new one is made, so the iPhone must be paired again.");
    }
    if (renewed) *renewed = passphrase || kept;
    const std::string fresh = newPassphrase();
    makeIdentity(platform, path, fresh);
    return import(path, fresh, platform.log);
}

std::string Link::certDER(const TlsIdentity& identity) {
    unsigned char* der = nullptr;
    int length = identity.certificate() ? i2d_X509(identity.certificate(), &der) : -1;
    if (length <= 0) return {};
    std::string bytes(reinterpret_cast<const char*>(der), std::size_t(length));
    OPENSSL_free(der);
    return bytes;
}

std::string Link::fingerprintOf(const TlsIdentity& identity) {
    return Text::base64(Crypto::sha256(certDER(identity)));
}
