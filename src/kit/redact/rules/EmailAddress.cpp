#include "kit/redact/ByteClasses.hpp"
#include "kit/redact/rules/Rules.hpp"

namespace {

using namespace ByteClasses;

// "@" after a character of the local part, then a domain holding "." and two letters.
bool addressShape(std::string_view text) {
    for (std::size_t at = text.find('@'); at != std::string_view::npos; at = text.find('@', at + 1)) {
        const char before = at > 0 ? text[at - 1] : ' ';
        if (!isWordByte(before) && before != '.' && before != '+' && before != '-') continue;
        for (std::size_t end = at + 1; end < text.size() && (isWordByte(text[end]) || text[end] == '-' || text[end] == '.');
             ++end)
            if (text[end] == '.' && end + 2 < text.size() && isAsciiLetter(text[end + 1]) && isAsciiLetter(text[end + 2]))
                return true;
    }
    return false;
}

}  // namespace

// An e-mail address. A match can start only where a run of the local part's characters begins.
// Its domain holds at most 127 labels, as a domain name can: each label is a frame of the loop
// over them, so a dotted run of any length costs a bounded stack, where a frame per label ran a
// half-megabyte run out of stack and withheld the whole text.
Rule emailAddressRule() {
    return {.name = "e-mail address",
            .pattern = Regex(R"re((?:\G|(?<![\w.+-]))(?>[\w.+-]+)@(?>[\w-]+)(?:\.(?>[\w-]+)){0,125}\.[A-Za-z]{2}[A-Za-z]*\b)re"),
            .replacement = "<EMAIL>",
            .needs = {{"@"}},
            .shape = addressShape};
}
