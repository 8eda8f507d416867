#pragma once
#include "platform/BoundedJson.hpp"

#include <nlohmann/json_fwd.hpp>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Small text, JSON and folder functions shared by the parsers, the summaries, the outbox and the
// log scans. None throws.
//
//   std::optional<std::string> firstMatch(std::string_view text, std::string_view pattern, int group);
//   std::string basename(std::string_view path);
//   std::string expandTilde(std::string_view path, std::string_view home);
//   std::vector<std::string> folderEntries(const std::string& folder);
//   const nlohmann::json& member(const nlohmann::json& value, std::string_view key);
//   std::optional<std::string> str(const nlohmann::json& value);       // also (const nlohmann::json*)
//   std::optional<std::string> str(const nlohmann::json& value, std::string_view key);
//   std::optional<double> num(const nlohmann::json& value);            // also (const nlohmann::json*)
//   std::optional<double> num(const nlohmann::json& value, std::string_view key);
//   std::optional<nlohmann::json> json(std::optional<std::string_view> text);
//   std::optional<nlohmann::json> jsonValue(std::optional<std::string_view> text);
//   std::string shortCommand(std::string_view command, std::size_t n);
//   std::string commandCategory(std::string_view command);
//
// Reading a record: str(record, "type"), num(member(record, "message"), "usage") ...
// Because `json` names a function here, do not alias nlohmann::json as `json`.

// Capture group `group` (0: the whole match) of the first match of `pattern` in `text`; absent
// when the pattern does not compile, nothing matches or the group took no part. Each pattern is
// compiled once and kept (the callers' patterns are a few fixed texts; past a bound, a pattern
// is compiled for its one call).
std::optional<std::string> firstMatch(std::string_view text, std::string_view pattern, int group);

// The last path component: the part after the last "/", trailing "/" ignored ("/" stays "/").
std::string basename(std::string_view path);

// `path` with a leading "~" (alone or before "/") replaced by `home`.
std::string expandTilde(std::string_view path, std::string_view home);

// A folder's entries as full paths, in the order the file system lists them; nothing when the
// folder cannot be listed (what was listed before an error is kept).
std::vector<std::string> folderEntries(const std::string& folder);

// `value`'s member `key`; a null value when `value` is not an object or has no such member.
// Safe on any value, so lookups chain: member(member(record, "payload"), "info").
const nlohmann::json& member(const nlohmann::json& value, std::string_view key);

// The value when it is a text; absent for any other kind (numbers too) and for null.
std::optional<std::string> str(const nlohmann::json& value);
std::optional<std::string> str(const nlohmann::json* value);  // null pointer: absent
std::optional<std::string> str(const nlohmann::json& value, std::string_view key);

// The value when it is a number, or a boolean as 1 or 0; absent for texts (even "12"), lists,
// objects and null.
std::optional<double> num(const nlohmann::json& value);
std::optional<double> num(const nlohmann::json* value);  // null pointer: absent
std::optional<double> num(const nlohmann::json& value, std::string_view key);

// The text parsed as JSON when it is an object (at most `maxJsonDepth` deep); absent for an
// absent text, a parse error or any other value.
std::optional<nlohmann::json> json(std::optional<std::string_view> text);
// The same for any JSON value (an array, a number, ...), not only an object.
std::optional<nlohmann::json> jsonValue(std::optional<std::string_view> text);

// A shell command for display: trimmed, its first line, leading "cd DIR &&" / "cd DIR;" steps
// removed, and cut to n characters followed by "…" when longer.
std::string shortCommand(std::string_view command, std::size_t n);

// "git", "test", "install", "build", "net", "fs" or "other", by keywords of the command's
// first line (lower-cased, leading cd steps removed).
std::string commandCategory(std::string_view command);
