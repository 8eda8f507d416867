#pragma once
#include "kit/json/JSON.hpp"
#include "kit/redact/Rule.hpp"
#include "kit/store/Event.hpp"

#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

class Defaults;
class Log;

// The privacy filter: every text from an agent's log or a capture passes through it before it
// is stored. It puts "~" for the home folder and placeholders for private keys, base64 blobs,
// vendor tokens, JWTs, credentials, key-like assignments, e-mail addresses and long random
// tokens, and "USER" / "NAME" for the account's names.
//
// A plain value: build it once per process, Redactor(paths.home(), Account::fullName(),
// defaults, log), and copy it into each user (copies share the compiled rules). Safe to use from any thread. `defaults` and `log` must outlive every copy,
// and `defaults` must be safe to read from any thread.
class Redactor {
public:
    Redactor(std::string home, std::string_view fullName, const Defaults& defaults, Log& log);

    // The scrubbed text. When a rule cannot run to its end (an ICU error, a time or stack
    // limit) the whole text becomes "<REDACTED>" rather than pass with its secret, and the
    // log says so.
    std::string operator()(std::string_view text) const;
    // A copy with title, app, target and every detail value scrubbed, the home folder of
    // `frame` written as "~", and `frame` dropped for an excluded application.
    Event event(Event event) const;
    // The scrubbed text cut as `::clip` and `::tail` cut it: exactly what redacting the whole
    // text and cutting it keeps, so no piece of a secret. A long text is redacted up to / from a
    // line break where no rule can reach across, past the part kept.
    std::string clip(std::string_view text, std::size_t n) const;
    std::string tail(std::string_view text, std::size_t n) const;
    // Texts scrubbed, lists element by element at any depth; other values unchanged.
    JSON json(const JSON& value) const;
    // Whether screenshots of this application must never be stored: the built-in list, then
    // the "excludedApps" setting (a list of texts; anything else counts as empty), read afresh.
    bool excluded(const std::optional<std::string>& bundle) const;

    // The same for a window's class or instance name, in any case.
    bool excludedIgnoringCase(std::string_view name) const;

    static const std::set<std::string, std::less<>>& defaultExcluded();

    // Shannon entropy in bits per character.
    static double entropy(std::string_view text);
    // Long random-looking tokens become "<SECRET>"; hexadecimal runs, UUIDs and tokens without
    // a digit or without a letter stay. Base64 runs holding "/" are judged whole unless their
    // letters read as words, as a path's do.
    static std::string scrubHighEntropy(std::string_view text);

    const std::string& home() const { return home_; }
    const std::string& user() const { return user_; }
    const std::vector<std::string>& names() const { return names_; }
    const std::vector<Rule>& rules() const { return compiled_->rules; }

private:
    struct Compiled {
        std::vector<Rule> rules;
        std::optional<Regex> userAnyCase;
        std::vector<std::string> userFolded;  // the user's name case-folded, for the look before the search
        // The home folder, "-Users-" and the user's name, and the full name's parts, as UTF-8
        // read the way the texts are (broken bytes as U+FFFD).
        std::string home;
        std::string usersFolder;
        std::vector<std::string> names;
        Reach reach = Reach::none;  // what the rules' matches may take across a line
    };

    struct Draft;

    // The text with the home folder written "~"; nothing when it holds none, and for an empty
    // home or the root folder, which would otherwise loop or rewrite every "/".
    std::optional<std::string> homeReplaced(std::string_view text) const;
    void replaceNames(Draft& text) const;
    // The text after the steps before the rules: the home folder "~", then the account's names;
    // nothing when it is the text passed in.
    std::optional<std::string> preparedText(std::string_view text) const;
    // A prepared text through the rules and the high-entropy pass; nothing when unchanged.
    std::optional<std::string> scrubbedText(std::string_view text) const;
    // A part of a prepared text scrubbed, then cut by `cut` to `n` characters.
    using Cut = std::string (*)(std::string_view text, std::size_t n);
    std::string scrubbedAndCut(std::string_view part, std::size_t n, Cut cut) const;
    // The rules, then the high-entropy pass; false, with the name of the rule in `broken`, when
    // a rule could not run to its end.
    bool scrub(Draft& draft, std::string& broken) const;
    std::string failed(std::string_view what, std::string_view text) const;
    // The scrubbed text; nothing when it is the text passed in, which a long text is not copied to say.
    std::optional<std::string> rewritten(std::string_view text) const;

    std::string home_;
    std::string user_;
    std::vector<std::string> names_;
    std::shared_ptr<const Compiled> compiled_;
    const Defaults* defaults_;
    Log* log_;
};
