#pragma once
#include "kit/redact/rules/Lines.hpp"

// Whether the line may be a label and its colon alone: its last character that is no blank is
// the colon or a mark or tag that may follow it (more lines than there are).
template <class Text>
bool mayBeLabelLine(const Text& text, int32_t start, int32_t end) {
    const int32_t last = Lines::trimmedEnd(text, start, end);
    return last > start && std::u16string_view(u":*_`>").find(text.charAt(last - 1)) != std::u16string_view::npos;
}
