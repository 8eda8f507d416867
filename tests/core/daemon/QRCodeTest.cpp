#include "core/daemon/Daemon.hpp"
#include "core/daemon/QRCode.hpp"

#include "ShellOutput.hpp"
#include "TempDir.hpp"
#include "platform/files/AtomicFile.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <unistd.h>

namespace {

const std::string begin = "\x1b[30;107m";
const std::string end = "\x1b[0m\n";

std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::size_t from = 0;
    while (from < text.size()) {
        const auto newline = text.find('\n', from);
        out.push_back(text.substr(from, newline + 1 - from));
        from = newline + 1;
    }
    return out;
}

// The characters between the colour codes, one per column, as UTF-8 texts.
std::vector<std::string> cells(const std::string& line) {
    std::string body = line.substr(begin.size(), line.size() - begin.size() - end.size());
    std::vector<std::string> out;
    for (std::size_t at = 0; at < body.size();) {
        const std::size_t length = (static_cast<unsigned char>(body[at]) & 0x80) ? 3 : 1;
        out.push_back(body.substr(at, length));
        at += length;
    }
    return out;
}

QRCode::Image blank(int width, int height) {
    return {width, height, std::vector<bool>(std::size_t(width * height), false)};
}

TEST(QRCodeTest, TerminalDrawingHasTwoModuleRowsPerLineAndALightFrame) {
    struct Case {
        int width, height;
        std::size_t lines;
    };
    for (const Case& c : {Case{25, 25, 15}, Case{24, 24, 14}, Case{21, 1, 3}}) {
        const auto drawn = lines(QRCode::terminal(blank(c.width, c.height)));
        ASSERT_EQ(drawn.size(), c.lines) << c.width << "x" << c.height;
        for (const auto& line : drawn) {
            EXPECT_EQ(line.rfind(begin, 0), 0u);
            EXPECT_EQ(line.substr(line.size() - end.size()), end);
            EXPECT_EQ(cells(line).size(), std::size_t(c.width + 4));
        }
    }
}

TEST(QRCodeTest, HalfBlocksShowWhichOfTheTwoRowsIsDark) {
    // Column 0: both rows dark; column 1: only the upper; column 2: only the lower; column 3: neither.
    QRCode::Image image = blank(4, 2);
    for (int column : {0, 1}) image.dark[std::size_t(column)] = true;
    for (int column : {0, 2}) image.dark[std::size_t(4 + column)] = true;
    const auto drawn = lines(QRCode::terminal(image));
    ASSERT_EQ(drawn.size(), 3u);
    EXPECT_EQ(cells(drawn[1]), (std::vector<std::string>{" ", " ", "\u2588", "\u2580", "\u2584", " ", " ", " "}));
    for (std::size_t frame : {0u, 2u})
        for (const auto& cell : cells(drawn[frame])) EXPECT_EQ(cell, " ");
}

TEST(QRCodeTest, TerminalTextOfAPayloadIsMadeOfColouredLines) {
    const auto text = Daemon::qrText(R"({"c":"abc","h":["host.local"],"k":"key","p":47320,"v":3})");
    ASSERT_TRUE(text);
    const auto drawn = lines(*text);
    ASSERT_GT(drawn.size(), 10u);
    for (const auto& line : drawn) {
        EXPECT_EQ(line.rfind(begin, 0), 0u);
        EXPECT_EQ(line.substr(line.size() - end.size()), end);
    }
}

TEST(QRCodeTest, PayloadTooLongForOneSymbolDrawsNothing) {
    const std::string tooLong(8000, 'x');
    EXPECT_FALSE(Daemon::qrText(tooLong));
    EXPECT_FALSE(Daemon::qrPNG(tooLong));
}

TEST(QRCodeTest, PngIsEightPixelsPerModuleAndScansBackToThePayload) {
    const std::string payload = R"({"c":"Zm9v","h":["box.local","192.168.1.20"],"k":"a2V5IMOpw6k=","p":47320,"v":3})";
    const auto png = Daemon::qrPNG(payload);
    ASSERT_TRUE(png);
    ASSERT_EQ(png->substr(0, 8), "\x89PNG\r\n\x1a\n");
    const auto image = QRCode::image(payload, QRCode::Level::M);
    ASSERT_TRUE(image);
    auto bigEndian = [&](std::size_t at) {
        return (uint32_t(uint8_t((*png)[at])) << 24) | (uint32_t(uint8_t((*png)[at + 1])) << 16) |
               (uint32_t(uint8_t((*png)[at + 2])) << 8) | uint32_t(uint8_t((*png)[at + 3]));
    };
    EXPECT_EQ(bigEndian(16), uint32_t(image->width * 8));  // IHDR width
    EXPECT_EQ(bigEndian(20), uint32_t(image->height * 8));

    if (::access("/usr/bin/zbarimg", X_OK) != 0) GTEST_SKIP() << "zbarimg (zbar-tools) is not installed";
    TempDir folder;
    const std::string file = folder.write("code.png", *png);
    EXPECT_EQ(shellOutput("/usr/bin/zbarimg --quiet --raw -Sbinary '" + file + "'"), payload);
}

}  // namespace
