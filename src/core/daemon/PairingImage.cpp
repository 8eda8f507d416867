#include "core/daemon/PairingImage.hpp"

#include "platform/files/AtomicFile.hpp"
#include "platform/files/Paths.hpp"

#include <unistd.h>

namespace {

// The runtime folder is the user's own (0700) and emptied at log-out; the support folder is
// 0700 too and always there.
std::string folderFor(const Paths& paths) {
    return paths.runtimeDir().value_or(paths.supportDir());
}

}  // namespace

PairingImage::PairingImage(const Paths& paths) : path_(folderFor(paths) + "/" + fileName) {}

bool PairingImage::write(std::string_view png) const {
    // A fresh exclusive 0600 file renamed over the name: never written through a link or a
    // file somebody else made there.
    return writeFileAtomically(path_, png, 0600);
}

void PairingImage::remove() const {
    ::unlink(path_.c_str());
}
