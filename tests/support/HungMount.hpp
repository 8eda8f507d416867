#pragma once
#include "platform/files/UniqueFd.hpp"

#include <string>

// A FUSE file system mounted at a folder whose server never answers, as a network or FUSE mount
// that hangs: whatever asks it anything (a stat of what lies in it) waits until `end`, which
// ends the connection and fails what waits. Opening its folder as a path only (O_PATH) asks it
// nothing. Mounting takes root, as CI and the developers' machines run the tests.
class HungMount {
public:
    explicit HungMount(std::string folder);
    ~HungMount();
    HungMount(const HungMount&) = delete;
    HungMount& operator=(const HungMount&) = delete;

    // Whether it is mounted; else why not, in `problem`.
    bool mounted() const { return mounted_; }
    const std::string& problem() const { return problem_; }
    // Ends the connection and unmounts it; what waited on it fails.
    void end();

private:
    std::string folder_;
    UniqueFd device_;
    bool mounted_ = false;
    std::string problem_;
};
