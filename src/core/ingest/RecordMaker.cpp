#include "core/ingest/RecordMaker.hpp"

#include "platform/Clock.hpp"
#include "platform/process/CrashMark.hpp"


RecordMaker::RecordMaker(Redactor redact, const ParserMaker& makeParser, const Clock& clock, Limits limits,
                         const std::atomic<bool>& stopping)
    : redact_(std::move(redact)), makeParser_(makeParser), clock_(clock), limits_(limits), stopping_(stopping) {}

std::optional<Piece> RecordMaker::next(FileRead& read) {
    Piece piece;
    if (!read.lines) read.lines.emplace(read.file.get(), read.start, read.scanned, limits_.maxLineBytes);
    std::uint64_t from = 0;  // where the piece's first line starts
    const std::int64_t began = clock_.monotonicMs();
    struct Clear {
        ~Clear() { CrashMark::clearNote(); }
    } clear;
    while (!stopping_) {
        const auto current = read.lines->next();
        if (!current) {
            read.ended = true;
            break;
        }
        if (piece.end == 0) from = current->at;
        // Only once a line is there: a partial one waits for its rest, and so does the parser.
        if (!read.anyLine && read.start > 0 && !read.parser) restore(read, piece);
        read.anyLine = true;
        CrashMark::note(read.path, current->at);
        if (read.refused == current->at)
            piece.lines.push_back({.what = MadeLine::What::refused, .at = current->at});
        else if (current->tooLong)
            piece.lines.push_back({.what = MadeLine::What::tooLong, .at = current->at, .size = current->end - current->at - 1});
        else if (!current->text.empty())
            piece.lines.push_back(line(read, current->text, current->at));
        piece.end = current->end;
        if (piece.end - from >= limits_.pieceBytes || clock_.monotonicMs() - began >= limits_.pieceMs) break;
    }
    if (piece.end == 0) return std::nullopt;
    piece.fingerprint = fingerprintBefore(read.file.get(), piece.end);
    return piece;
}

MadeLine RecordMaker::line(FileRead& read, std::string_view text, std::uint64_t at) {
    MadeLine made{.at = at};
    const auto record = decode_(text);
    // The record holds what it needs of the line: a huge one is not kept twice while parsed.
    read.lines->forgetLine();
    if (!record) return made.what = MadeLine::What::bad, made;
    // A record that breaks its parser counts as an error; the crash guard is for real crashes.
    try {
        ParseOut out = parse(read, *record);
        made.told = ParseCounters::Told::by(read.path, *record);
        if (out.events.empty() && out.meta.empty()) {
            const LogFamily family = familyOf(read.path);
            if (std::string kind = kindOf(family, *record); !knownKind(family, kind)) made.unknownKind = std::move(kind);
        }
        made.events.reserve(out.events.size());
        for (auto& event : out.events) made.events.push_back(Store::ready(redact_.event(std::move(event))));
        for (auto& meta : out.meta)
            for (auto& [key, value] : meta.fields) value = redact_.json(value);
        made.meta = std::move(out.meta);
        made.drops = std::move(out.drops);
        return made;
    } catch (const std::exception& error) {
        made.failure = error.what();
    } catch (...) {
        made.failure = "unknown error";
    }
    made.what = MadeLine::What::failed;
    made.failure = redact_(made.failure);
    made.events.clear();
    made.meta.clear();
    made.drops.clear();
    return made;
}

ParseOut RecordMaker::parse(FileRead& read, const nlohmann::json& record) {
    if (!read.parser) {
        // Chosen once per file, by its path or else its first record.
        const bool codex = familyOf(read.path) == LogFamily::codex || record.contains("payload");
        read.parser = makeParser_(codex ? LogFamily::codex : LogFamily::claude, read.path);
    }
    return read.parser->feed(record);
}

// A parser made after a restart is fed the records before the read position, their output
// discarded, so that it remembers what it did when the read stopped (the session, the turn, its
// model, the tool calls under way) and what follows comes out as in one uninterrupted read.
// Records skipped after repeated crashes are left out, so a restart never crashes on them again;
// so is the one refused now, which goes into the piece to be kept as skipped.
void RecordMaker::restore(FileRead& read, Piece& piece) {
    ParseCounters::Told told;
    LineReader lines(read.file.get(), 0, 0, limits_.maxLineBytes);
    for (auto current = lines.next(); current && current->end <= read.start; current = lines.next()) {
        if (current->tooLong || read.skipped.contains(current->at)) continue;
        if (read.refused == current->at) {
            piece.lines.push_back({.what = MadeLine::What::refused, .at = current->at});
            continue;
        }
        CrashMark::note(read.path, current->at);
        const auto record = decode_(current->text);
        if (!record) continue;
        try {
            (void)parse(read, *record);
            told.then(ParseCounters::Told::by(read.path, *record));
        } catch (...) {
            // Told when the record was first read.
        }
    }
    CrashMark::clearNote();
    piece.restored = std::move(told);
}
