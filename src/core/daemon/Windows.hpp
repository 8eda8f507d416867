#pragma once

// The daemon's windows on a desktop session; absent when the process runs headless.
class Windows {
public:
    virtual ~Windows() = default;
    // The panel in a window of its own once the first-run window was finished, else the
    // first-run window at its first step.
    virtual void reopen() = 0;
};
