#pragma once
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Text on ICU. "Characters" are extended grapheme clusters, as a person counts them.
// Every function takes and returns UTF-8; invalid input bytes read as U+FFFD.
namespace Text {

std::size_t characterCount(std::string_view text);
// Whether the text has more than n characters; reads no further into it than that takes.
bool longerThan(std::string_view text, std::size_t n);
// Each character as its own text, in order.
std::vector<std::string> characters(std::string_view text);
// The first / last n characters (the whole text when it has no more than n).
std::string prefix(std::string_view text, std::size_t n);
std::string suffix(std::string_view text, std::size_t n);
// Removes Unicode white space and line breaks at both ends.
std::string trim(std::string_view text);
// The same in the text itself, so a long one is not copied (unless it must be repaired first).
void trimInPlace(std::string& text);
// The same of valid UTF-8, where it lies.
std::string_view trimmedValid(std::string_view text);
// Lower case by the root locale (never the user's locale).
std::string lower(std::string_view text);
// Upper case by the root locale: "straße" gives "STRASSE", "i" never a dotted capital.
std::string upper(std::string_view text);
// The canonically composed form (NFC), the form in which texts are compared and ordered.
std::string nfc(std::string_view text);
// Control characters written as "\uXXXX", so outside text cannot break or forge a log line.
std::string escapeControls(std::string_view text);
// Decodes bytes as UTF-8, each invalid sequence becoming U+FFFD; never fails.
std::string lossyUtf8(std::string_view bytes);
// The text as valid UTF-8: where it lies when it is, else repaired into `repaired`, so that a
// long valid text is not copied to be read.
std::string_view readable(std::string_view text, std::string& repaired);
// Standard alphabet with "=" fill.
std::string base64(std::string_view bytes);
// Strict: "=" fill required, no white space, no other alphabet; absent otherwise.
std::optional<std::string> fromBase64(std::string_view text);

}  // namespace Text
