#pragma once
#include <functional>
#include <string>
#include <string_view>
#include <vector>

// Changes to files below a few folders, in batches: the first change after a quiet spell opens
// a short window, and everything that changed until it closes arrives as one batch (each path
// once). A batch names files, not what happened to them: created, written, renamed or deleted.
class FileEventStream {
public:
    // Which files are worth reporting.
    using Filter = std::function<bool(std::string_view path)>;
    using Batch = std::function<void(std::vector<std::string> paths)>;

    virtual ~FileEventStream() = default;

    // Watches `roots` and every folder below them, also ones made later; `batch` runs on the
    // executor the stream was made with. Paths are spelled as a root, "/" and the path below it.
    // Called once; false when nothing could be watched.
    [[nodiscard]] virtual bool start(const std::vector<std::string>& roots, Filter filter, Batch batch) = 0;

    // Empty while everything is watched; otherwise what is wrong, for the user to see.
    virtual std::string state() const = 0;
};
