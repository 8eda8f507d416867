#include "core/ingest/LineReader.hpp"

#include "TempDir.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <fstream>
#include <vector>

namespace {

struct Cut {
    std::uint64_t at, end;
    std::string text;
    bool tooLong;
    bool operator==(const Cut&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Cut& cut) {
    return out << "{" << cut.at << "," << cut.end << ",\"" << cut.text << "\"," << cut.tooLong << "}";
}

// Every line of `bytes` after `start`, and how far the rest was scanned; with `forget`, each
// line let go of once taken, as the ingester does.
std::pair<std::vector<Cut>, std::uint64_t> cut(const std::string& bytes, std::uint64_t start, std::uint64_t scanned,
                                               std::size_t maxLine, bool forget) {
    TempDir dir;
    const std::string path = dir.write("log", bytes);
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    LineReader reader(fd, start, scanned, maxLine);
    std::vector<Cut> lines;
    while (auto line = reader.next()) {
        lines.push_back({line->at, line->end, std::string(line->text), line->tooLong});
        if (forget) reader.forgetLine();
    }
    ::close(fd);
    return {lines, reader.scanned()};
}

TEST(LineReader, CutsCompleteLinesAndPassesOverThoseTooLongToHold) {
    struct Case {
        const char* name;
        std::string bytes;
        std::uint64_t start, scanned;
        std::size_t maxLine;
        std::vector<Cut> lines;
        std::uint64_t scannedTo;
    };
    const std::string piece(1 << 20, 'p');  // the size the reader reads at a time
    // Lines of every length up to 3000 bytes, 3 MB in all: their ends fall anywhere in the pieces,
    // which grow from small ones, so each piece starts with the rest of the last.
    std::string many;
    std::vector<Cut> manyLines;
    for (std::size_t n = 0; many.size() < (3u << 20); ++n) {
        const std::string text(n * 7919 % 3000, char('a' + n % 26));
        manyLines.push_back({many.size(), many.size() + text.size() + 1, text, false});
        many += text + "\n";
    }
    const Case cases[] = {
        {"many lines across pieces", many, 0, 0, 4000, manyLines, many.size()},
        {"lines and an unfinished rest", "ab\n\ncd\nef", 0, 0, 10,
         {{0, 3, "ab", false}, {3, 4, "", false}, {4, 7, "cd", false}}, 9},
        {"from a position", "ab\ncd\n", 3, 3, 10, {{3, 6, "cd", false}}, 6},
        {"a line exactly at the limit, one past it", "12345\n123456\nok\n", 0, 0, 5,
         {{0, 6, "12345", false}, {6, 13, "", true}, {13, 16, "ok", false}}, 16},
        {"long lines in a row and at the end", "1234567\n89012345\nx\n123456", 0, 0, 5,
         {{0, 8, "", true}, {8, 17, "", true}, {17, 19, "x", false}}, 25},
        {"a line across pieces", piece + piece + "\nz\n", 0, 0, 3 << 20,
         {{0, 2 * piece.size() + 1, piece + piece, false}, {2 * piece.size() + 1, 2 * piece.size() + 3, "z", false}},
         2 * piece.size() + 3},
        {"a line longer than the limit across pieces", piece + piece + "\nz\n", 0, 0, piece.size(),
         {{0, 2 * piece.size() + 1, "", true}, {2 * piece.size() + 1, 2 * piece.size() + 3, "z", false}},
         2 * piece.size() + 3},
        // Scanned before: the rest is searched only from there, and the line then read whole.
        {"short lines after a long one", piece + piece + "\n" + many, 0, 0, 3 << 20,
         [&] {
             std::vector<Cut> lines{{0, 2 * piece.size() + 1, piece + piece, false}};
             for (const Cut& line : manyLines)
                 lines.push_back({line.at + lines[0].end, line.end + lines[0].end, line.text, false});
             return lines;
         }(),
         2 * piece.size() + 1 + many.size()},
        {"an unfinished line scanned before", "0123456789\nz\n", 0, 6, 20,
         {{0, 11, "0123456789", false}, {11, 13, "z", false}}, 13},
        {"an unfinished line scanned past the limit", "0123456789\nz\n", 0, 8, 5,
         {{0, 11, "", true}, {11, 13, "z", false}}, 13},
        {"still unfinished", "0123456789", 0, 6, 20, {}, 10},
    };
    for (const bool forget : {false, true})
        for (const auto& c : cases) {
            const auto [lines, scannedTo] = cut(c.bytes, c.start, c.scanned, c.maxLine, forget);
            EXPECT_EQ(lines, c.lines) << c.name << (forget ? ", each line let go of" : "");
            EXPECT_EQ(scannedTo, c.scannedTo) << c.name << (forget ? ", each line let go of" : "");
        }
}

}  // namespace
