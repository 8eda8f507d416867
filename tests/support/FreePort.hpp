#pragma once
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

// A loopback TCP port for a companion under test that nothing listens on, and that no other
// test process is given while this one runs. Ports the kernel hands out (to bind with port 0, and
// to every client's connection) are left alone: a connection of another test could take one
// before the companion binds it, which it then waits for while the test talks to another test's.
// A port is kept by a lock of its own until the process ends.
inline std::uint16_t freePort() {
    static std::vector<int> kept;
    int handedOutFrom = 32768;
    std::ifstream("/proc/sys/net/ipv4/ip_local_port_range") >> handedOutFrom;
    const int first = std::max(1024, handedOutFrom - 12000);
    const std::filesystem::path locks = std::filesystem::temp_directory_path() / "revedozovez-test-ports";
    std::error_code ignored;
    // Shared by every user's tests, as /tmp is.
    if (std::filesystem::create_directories(locks, ignored)) ::chmod(locks.c_str(), 01777);
    std::mt19937 random{std::random_device{}()};
    for (int tries = 0; tries < 1000; ++tries) {
        const auto port = std::uint16_t(first + int(random() % std::uint32_t(handedOutFrom - first)));
        const int lock = ::open((locks / std::to_string(port)).c_str(), O_CREAT | O_RDWR | O_CLOEXEC, 0666);
        if (lock < 0) continue;
        ::fchmod(lock, 0666);  // whatever this user's umask, another's tests may lock it too
        const int probe = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(port);
        const bool free = ::flock(lock, LOCK_EX | LOCK_NB) == 0 &&
                          ::bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
        ::close(probe);
        if (free) {
            kept.push_back(lock);
            return port;
        }
        ::close(lock);
    }
    return 0;
}
