#pragma once
#include "PipedChild.hpp"

#include <sys/types.h>

#include <memory>
#include <string>
#include <vector>

// Another program holding a lock on a file, as a sync or backup tool may: python3 makes the file
// and locks it (flock), and holds it until it is let go or this goes.
class ForeignLock {
public:
    // `as`: the words that run it as another user (setpriv and its options), or none. `alsoOpen`:
    // paths it keeps open besides, as paths only (O_PATH), which asks nothing of their file
    // system; opened before the lock, they come first among its descriptors.
    explicit ForeignLock(const std::string& path, const std::vector<std::string>& as = {},
                         const std::vector<std::string>& alsoOpen = {});
    // Whether it took the lock (said once it holds it, within loadedWait).
    bool held() const { return held_; }
    pid_t pid() const { return child_ ? child_->pid() : -1; }
    // Lets go of the lock: the program ends, and is waited for.
    void release() { child_.reset(); }

private:
    std::unique_ptr<PipedChild> child_;
    bool held_ = false;
};
