#pragma once
#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace Drift {

// The log sources, in the order every report lists them.
inline constexpr std::array<std::string_view, 3> sources = {"claude-code", "claude-desktop", "codex"};

// The log source of a Claude record: "claude-desktop" or "claude-code". The record's entry
// point decides when it names one ("claude-desktop" and "local-agent" are the desktop app's);
// otherwise the transcript's folder does.
std::string claudeSource(std::string_view path, const std::optional<std::string>& entrypoint);

}  // namespace Drift
