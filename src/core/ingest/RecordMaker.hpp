#pragma once
#include "core/ingest/FileRead.hpp"
#include "core/parsers/RecordDecoder.hpp"
#include "kit/redact/Redactor.hpp"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>

class Clock;

// Makes a file's lines ready for the store, a piece at a time: decoded, parsed by the file's
// parser and redacted, everything but the writes. One maker per thread; it names each line it
// works on in the thread's crash-mark note.
class RecordMaker {
public:
    struct Limits {
        std::uint64_t pieceBytes;  // a piece ends after this many bytes of lines
        std::int64_t pieceMs;      // or after this long
        std::size_t maxLineBytes;  // a longer line is passed over
    };

    RecordMaker(Redactor redact, const ParserMaker& makeParser, const Clock& clock, Limits limits,
                const std::atomic<bool>& stopping);

    // The next piece of `read`; nothing once its complete lines are over or a stop was asked.
    std::optional<Piece> next(FileRead& read);

private:
    MadeLine line(FileRead& read, std::string_view text, std::uint64_t at);
    ParseOut parse(FileRead& read, const nlohmann::json& record);
    void restore(FileRead& read, Piece& piece);

    RecordDecoder decode_;
    Redactor redact_;
    const ParserMaker& makeParser_;
    const Clock& clock_;
    Limits limits_;
    const std::atomic<bool>& stopping_;
};
