#pragma once
#include <functional>
#include <string>
#include <string_view>
#include <vector>

// Changes to files below a few folders, in batches of everything that changed within a short
// window (each path once): the first change after a quiet spell arrives at once, and the next
// batch no sooner than one window after the last. A batch names files, not what happened to
// them: created, written, renamed or deleted.
class FileEventStream {
public:
    // Which files are worth reporting.
    using Filter = std::function<bool(std::string_view path)>;
    using Batch = std::function<void(std::vector<std::string> paths)>;
    using Appeared = std::function<void(std::string root)>;

    virtual ~FileEventStream() = default;

    // Watches `roots` (absolute paths) and every folder below them, also ones made later; a folder
    // moved out of a root is no longer watched. A root that does not exist (yet, or any more, as
    // when a folder on its way was moved away) is watched from its nearest existing folder; once
    // it appears, its tree is watched and `appeared` gets it, for the receiver to read what it
    // already holds (its files are not in a batch). A root whose path leads elsewhere (a link on
    // its way re-pointed or replaced) appears there the same way, the old tree let go. `batch` and `appeared` run on the executor
    // the stream was made with. Paths are spelled as a root, "/" and the path below it. Called
    // once; false when nothing could be watched.
    [[nodiscard]] virtual bool start(const std::vector<std::string>& roots, Filter filter, Batch batch,
                                     Appeared appeared) = 0;

    // Empty while everything is watched; otherwise what is wrong, for the user to see.
    virtual std::string state() const = 0;
};
