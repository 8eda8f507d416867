#pragma once
#include "kit/redact/Reach.hpp"
#include "kit/redact/rules/Fences.hpp"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The line breaks at which a text may be cut so that the redactor, run on each part, gives the
// parts of what it gives on the whole text: no rule can take in the break. What the rules' matches
// may take across a line is their reach (Reach), and each reach some rule has is looked for:
// the private-key blocks and the fenced code blocks, found from the start as the rules find them;
// a quoted string that may be a value (a quote after "=" or ":", marks of emphasis and blanks,
// after a list's bullet or number, or at a line's start, to the next such quote that no credentials in a URL can take);
// the blanks after "=", ":" (and marks) or a scheme word, or before "=" or ":" (or, after a scheme
// word, a credential); and a line that may go on a list, a table, a block or a name above it: one
// that begins with a list's bullet or number, "#", "|", a blank, an opening fence or "value". Each
// test errs on the side of no cut: a text without one is redacted whole.
class LineCuts {
public:
    // `text` is as the rules read it (its home folder and names replaced); `reach` is what the
    // rules' matches may take across a line.
    LineCuts(std::string_view text, Reach reach);

    // The next cut, as the offset just past the last line feed of a run of blanks; nothing past
    // the last one.
    std::optional<std::size_t> next();

private:
    // The run of blanks starting at `at_`: moves past it and says whether it holds a cut.
    std::optional<std::size_t> blanks();
    // Whether the line from `lineStart_` that goes on at `at_` may go on what a line above began.
    bool goesOn(std::size_t lineStart, bool indented) const;
    // The line starting at `lineBegin_` opens or closes a fenced block.
    void fence();
    // A placeholder stands where a tag was: a word ends there.
    void placed(char32_t c);
    void quote(char32_t c);
    void letter(char32_t c);

    std::string_view text_;
    Reach reach_;
    std::size_t at_ = 0;
    std::size_t keyEnd_ = 0;  // where the last private key's block found ends
    char32_t before_ = 0;  // the last character that is no blank, as the rules see it (0: none)
    // Since the last separator only marks of emphasis or code and blanks: a value may follow.
    bool afterSeparator_ = false;
    // The last character that is no blank is a list's bullet, the first of its line.
    bool bullet_ = false;
    bool lineStart_ = true;  // no character but blanks yet on this line
    std::size_t lineBegin_ = 0;  // where this line starts
    bool digitsOnly_ = false;  // the line so far holds digits alone, which a "." or ")" makes an item
    std::optional<Fences::Fence> fence_;  // of the fenced block open
    // The word before `at_`: its last letters in lower case, and whether it holds a character
    // that may read as an ASCII letter when case is ignored.
    std::string letters_;
    std::size_t longestScheme_ = 0;  // how many letters of the word are kept
    bool oddLetters_ = false;
    // A quoted value may be open, of double / single quotes.
    bool open_[2] = {false, false};
    // Past "://" with no "/" or blank since: credentials in a URL may take a quote here.
    bool inCredentials_ = false;
};
