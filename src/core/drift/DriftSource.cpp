#include "core/drift/DriftSource.hpp"

namespace Drift {

std::string claudeSource(std::string_view path, const std::optional<std::string>& entrypoint) {
    if (entrypoint)
        return *entrypoint == "claude-desktop" || *entrypoint == "local-agent" ? "claude-desktop" : "claude-code";
    return path.find("/local-agent-mode-sessions/") != std::string_view::npos ? "claude-desktop" : "claude-code";
}

}  // namespace Drift
