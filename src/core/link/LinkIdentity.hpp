#pragma once
#include <memory>
#include <stdexcept>
#include <string>

#include <openssl/types.h>

class Log;
class ProcessRunner;
class SecretStore;

// The one error the link's identity code raises; its text is its description.
class RelayError : public std::runtime_error {
public:
    explicit RelayError(const std::string& description) : std::runtime_error(description) {}
    std::string description() const { return what(); }
};

// The link's TLS server identity: the certificate and its private key from "tls.p12".
class TlsIdentity {
public:
    TlsIdentity(X509* certificate, EVP_PKEY* privateKey);  // takes ownership of both
    X509* certificate() const { return certificate_.get(); }
    EVP_PKEY* privateKey() const { return privateKey_.get(); }

private:
    std::shared_ptr<X509> certificate_;
    std::shared_ptr<EVP_PKEY> privateKey_;
};

// What the link takes from the platform: the programs it runs, the secret store that keeps
// the identity's passphrase, the system log and the folders it writes to.
struct LinkPlatform {
    ProcessRunner& runner;
    SecretStore& secrets;
    Log& log;
    std::string supportDir;  // holds "tls.p12"
    std::string tempDir;     // where the certificate is made; the system's temporary folder
};
