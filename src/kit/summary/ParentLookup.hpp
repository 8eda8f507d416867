#pragma once
#include <functional>
#include <optional>
#include <string>
#include <utility>

// Finds the session that a session belongs to, without the kit knowing where the answer comes
// from. The daemon builds one at start-up (the desktop session parent, else the scratch-pad
// parent of the transcript path) and hands it to every component that shows parents; a
// default-made lookup finds nothing.
class ParentLookup {
public:
    // (session id, session title, transcript path) -> parent session id
    using Function = std::function<std::optional<std::string>(
        const std::string& session, const std::string& title, const std::optional<std::string>& transcriptPath)>;

    ParentLookup() = default;
    explicit ParentLookup(Function find) : find_(std::move(find)) {}

    explicit operator bool() const { return bool(find_); }

    std::optional<std::string> operator()(const std::string& session, const std::string& title,
                                          const std::optional<std::string>& transcriptPath) const {
        if (!find_) return std::nullopt;
        try {
            return find_(session, title, transcriptPath);
        } catch (...) {  // a lookup that breaks means no known parent, never a failed summary
            return std::nullopt;
        }
    }

private:
    Function find_;
};
