#pragma once
#include "platform/files/FileEventStream.hpp"

#include <string>
#include <vector>

// A stream whose batches and appearing roots the test hands in; it keeps what `start` was given.
class FakeFileEventStream final : public FileEventStream {
public:
    bool start(const std::vector<std::string>& roots, Filter filter, Batch batch, Appeared appeared) override {
        ++starts;
        watched = roots;
        filter_ = std::move(filter);
        batch_ = std::move(batch);
        appeared_ = std::move(appeared);
        return startResult;
    }
    std::string state() const override { return stateText; }

    // Delivers the paths that pass the filter as one batch, on the calling thread.
    void emit(const std::vector<std::string>& paths) {
        std::vector<std::string> passed;
        for (const auto& path : paths)
            if (filter_(path)) passed.push_back(path);
        if (!passed.empty()) batch_(std::move(passed));
    }
    // Tells that a root which was missing is there now, on the calling thread.
    void appear(const std::string& root) { appeared_(root); }

    bool startResult = true;
    std::string stateText;
    int starts = 0;
    std::vector<std::string> watched;

private:
    Filter filter_;
    Batch batch_;
    Appeared appeared_;
};
