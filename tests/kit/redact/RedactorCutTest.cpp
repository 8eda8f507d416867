// What Redactor::clip and Redactor::tail keep is what cutting the whole redacted text keeps, for
// long texts whose secrets begin far from the part kept.
#include "kit/redact/Redactor.hpp"
#include "kit/text/Clip.hpp"

#include "FakeDefaults.hpp"
#include "FakeLog.hpp"
#include "RandomText.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <random>

namespace {

constexpr std::string_view base64Letters = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// `words` repeated to `count` words, a line feed after every `perLine` (none when 0).
std::string words(std::string_view words, std::size_t count, std::size_t perLine) {
    std::string text;
    std::size_t start = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t end = std::min(words.find(' ', start), words.size());
        text += words.substr(start, end - start);
        text += perLine != 0 && (i + 1) % perLine == 0 ? "\n" : " ";
        start = end >= words.size() ? 0 : end + 1;
    }
    return text;
}

// Text as a test failure shows it: control bytes and bytes past ASCII escaped.
std::string shown(std::string_view text) {
    std::string out;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x20 && byte < 0x7F) {
            out += c;
        } else {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\x%02x", byte);
            out += escape;
        }
    }
    return out;
}

class RedactorCutTest : public ::testing::Test {
protected:
    FakeDefaults defaults;
    FakeLog log;
    Redactor redactor{"/Users/alice", "Alice Smith", defaults, log};

    // The cuts of the redactor against the cuts of the whole redacted text.
    void expectCutsOfWhole(const std::string& text, std::size_t n, const std::string& name) {
        const std::string whole = redactor(text);
        EXPECT_EQ(redactor.clip(text, n), clip(whole, n)) << name << "\nclip " << n << " of:\n" << shown(text);
        EXPECT_EQ(redactor.tail(text, n), tail(whole, n)) << name << "\ntail " << n << " of:\n" << shown(text);
    }
};

// An 8192-bit RSA key as `openssl genrsa` prints it: about 6.3 KB of base64 in lines of 64.
std::string rsaKey(std::mt19937& random) {
    std::string key = "-----BEGIN RSA PRIVATE KEY-----\n";
    for (std::size_t line = 0; line < 99; ++line) key += randomText(random, base64Letters, 64) + "\n";
    return key + randomText(random, base64Letters, 20) + "==\n-----END RSA PRIVATE KEY-----\n";
}

TEST_F(RedactorCutTest, LongSecretsThatBeginFarFromThePartKeptGoWhole) {
    std::mt19937 random(62);
    std::string cookie;
    while (cookie.size() < 3400)
        cookie += "sessionid=abc123; _ga=GA1.2.12345.678; prefs=dark mode on; _gid=GA1.2." +
                  randomText(random, "0123456789", 10) + "; ";
    const std::string cookieJson = R"({"cookie": ")" + cookie + R"("})";
    const std::string phrase = "correct horse battery staple hunter2 tr0ub4dor&3 ";
    std::string value;
    while (value.size() < 3700) value += phrase;
    const std::string prose = "the quick brown fox jumps over the lazy dog while we wait for the build";
    const std::string key = rsaKey(random);

    struct Case {
        std::string name;
        std::string text;
        std::size_t n;
        std::string secret;        // no piece of it may be kept
        std::string expectedTail;  // when set
    };
    std::string tokens = "**API tokens:**\n";
    std::string lastToken;
    while (tokens.size() < 6000) tokens += "- " + (lastToken = randomText(random, base64Letters, 40)) + "\n";
    const std::string cookieSecret = cookie.substr(0, 60);
    const std::string keyBody = key.substr(200, 64);
    const std::vector<Case> cases = {
        {"a command's cookie output", cookieJson + "\n", 400, cookieSecret, R"({"cookie": <REDACTED>})"},
        {"the cookie among lines of output", words(prose, 40, 8) + cookieJson + "\n" + words(prose, 30, 8), 400,
         cookieSecret, ""},
        {"a prompt with a quoted password", words(prose, 380, 0) + "my password: \"" + value + "\" end", 600, phrase, ""},
        {"a prompt of lines with a password of lines",
         words(prose, 380, 12) + "my password: \"" + words(value, 600, 9) + "\" end\n" + words(prose, 380, 12), 600,
         phrase, ""},
        {"an 8192-bit key printed", "$ cat ~/.ssh/id_rsa\n" + key, 400, keyBody, "$ cat ~/.ssh/id_rsa\n<PRIVATE_KEY>"},
        {"an 8192-bit key among lines", words(prose, 400, 10) + key + words(prose, 400, 10), 400, keyBody, ""},
        {"a list of tokens below its label", words(prose, 300, 10) + tokens, 400, lastToken, ""},
        {"an 8192-bit key cut short", words(prose, 400, 10) + key.substr(0, 5000), 400, keyBody, ""},
    };
    for (const auto& c : cases) {
        expectCutsOfWhole(c.text, c.n, c.name);
        for (const std::string& kept : {redactor.clip(c.text, c.n), redactor.tail(c.text, c.n)}) {
            for (std::size_t at = 0; at + 8 <= c.secret.size(); at += 4)
                EXPECT_EQ(kept.find(c.secret.substr(at, 8)), std::string::npos) << c.name << ": " << kept;
        }
        if (!c.expectedTail.empty()) {
            EXPECT_EQ(redactor.tail(c.text, c.n), c.expectedTail) << c.name;
        }
    }
}

// Texts made of pieces in the shapes every rule matches, many of them across line breaks, put
// anywhere (so also across the edges of the parts kept and of any window), each cut at many
// lengths.
TEST_F(RedactorCutTest, AnyTextIsCutAsItsWholeRedaction) {
    std::mt19937 random(20261217);
    const auto pick = [&](std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(random); };
    const auto some = [&](std::string_view alphabet, std::size_t length) { return randomText(random, alphabet, length); };
    const std::string alnum = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    const std::string prose = "we ran the tests again and they pass now , then I said : fine = ok ; done it's";
    const auto line = [&] { return words(prose.substr(pick(prose.size() / 2) / 3 * 3), 3 + pick(12), 0) + "\n"; };
    const auto lines = [&](std::size_t most) {
        std::string text;
        for (std::size_t i = 1 + pick(most); i > 0; --i) text += line();
        return text;
    };
    const std::vector<std::function<std::string()>> pieces = {
        [&] { return lines(6); },
        [&] { return lines(6); },
        [&] { return std::string(1 + pick(3), '\n'); },
        [&] { return "password: \"" + lines(8) + "\" end\n"; },
        [&] { return "api_key = '" + lines(5) + "'\n"; },
        [&] { return "x: \"hello password: \"" + lines(4) + "\"\n"; },
        [&] { return "note: \"" + lines(3); },  // a quote never closed
        [&] { return "-----BEGIN RSA PRIVATE KEY-----\n" + some(base64Letters, 64) + "\n" + some(base64Letters, 64) +
                     "\n-----END RSA PRIVATE KEY-----\n"; },
        [&] { return "-----BEGIN EC PRIVATE KEY-----\n" + some(base64Letters, 64) + "\n"; },  // no end line
        [&] { return "token:\n  " + some(alnum, 12) + "\n"; },
        [&] { return "Token:\n  user: bob\n  db:\n  - x\n"; },
        [&] { return "**Tokens:**\n- " + some(alnum, 10) + "\n- \"" + lines(2) + "\"\n\n- db: " + some(alnum, 8) + "\n"; },
        [&] { return "_Password:_\n  " + some(alnum, 10) + "\n<b>Token:</b>\n" + some(alnum, 10) + "\n"; },
        [&] { return "| Key | Value |\n|---|---|\n| password | " + some(alnum, 10) + " |\n| token | x |\n"; },
        [&] { return "Authorization: Bearer\n   " + some(alnum, 20) + "\n"; },
        [&] { return "basic\r\n" + some(alnum, 16) + " and to\u212Aen\n " + some(alnum, 14) + "\n"; },
        [&] { return "secret\n= " + some(alnum, 8) + "\npassword :\n\n  " + some(alnum, 8) + "\n"; },
        [&] { return "pass\u00a0\n: x\ncookie:\u2028" + some(alnum, 9) + "\n"; },
        [&] { return "token: \"see https://u:p\"w@host/a\n" + lines(2) + "\" ok\n"; },  // the URL takes a quote
        [&] { return some(base64Letters, 250) + "\n"; },
        [&] { return "id " + some(alnum, 40) + " sk-ant-" + some(alnum, 30) + "\n"; },
        [&] { return "cd /Users/alice/project && echo Alice Smith bob@example.com\n"; },
        [&] { return "run --password " + some(alnum, 10) + "\r\n"; },
        [&] { return std::string("bytes \xff\xfe and \xe2\x82\n"); },
        [&] { return "    \n\t\n"; },
    };
    for (int round = 0; round < 300; ++round) {
        std::string text;
        for (const std::size_t size = 2500 + pick(7000); text.size() < size;) text += pieces[pick(pieces.size())]();
        for (const std::size_t n : {std::size_t(1), 1 + pick(100), 100 + pick(700), std::size_t(400), std::size_t(2000)})
            expectCutsOfWhole(text, n, "round " + std::to_string(round));
        if (HasFailure()) return;
    }
}

}  // namespace
