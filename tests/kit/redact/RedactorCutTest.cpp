// What Redactor::clip and Redactor::tail keep is what cutting the whole redacted text keeps, for
// long texts whose secrets begin far from the part kept.
#include "kit/redact/LabelShapes.hpp"
#include "kit/redact/Redactor.hpp"
#include "kit/text/Clip.hpp"

#include "Corpus.hpp"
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
        // lists, blocks and fences below a label, tables, names and values, escaped members
        [&] { return "Tokens:\n1. " + some(alnum, 10) + "\n2) " + some(alnum, 8) + "\n   more of it\n# note\n-\n" + lines(1); },
        [&] { return "tokens:\n  - A\n    - " + some(alnum, 9) + "\n  - C\n"; },
        [&] { return "Fixed the token:\n- " + lines(1) + "To reset your password:\n```\n" + lines(2) + "```\n"; },
        [&] { return "password: |\n  " + some(alnum, 12) + "\n\n  " + lines(1) + "client_secret: >-\n\t" + some(alnum, 8) + "\n"; },
        [&] { return "Here is the api key:\n\n```sh\n" + lines(3) + "```\n"; },
        [&] { return "password:\n~~~~\n" + some(alnum, 10) + "\n~~~\n~~~~~\n"; },
        [&] { return std::string("```\n"); },  // a fence that may never close
        [&] { return "| user | password |\n|---|---|\n| bob | " + some(alnum, 10) + " |\n| API key | x |\n"; },
        [&] { return "- name: DB_PASSWORD\n  value: " + some(alnum, 10) + "\n- name: API_TOKEN\nvalue: \"" + some(alnum, 6) + "\"\n"; },
        [&] { return "curl -d \"{\\\"password\\\":\\\"" + some(alnum, 10) + "\\\"}\"\n"; },
        [&] { return "apiToken := " + some(alnum, 9) + "\n\"password\" =>\n " + some(alnum, 9) + "\n**password**: **" + some(alnum, 5) + " two**\n"; },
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

// Lines of plain words, `count` characters or a few more.
std::string plainLines(std::size_t count) {
    std::string text;
    while (text.size() < count) text += "we ran the build again and it passed\n";
    return text;
}

// Each line break of a shape, between long runs of prose, as the last one kept by a clip and
// the first one past the part kept by a tail: a cut there would part the shape.
TEST_F(RedactorCutTest, ShapesAreNeverCutApart) {
    const std::string before = plainLines(3000);
    const std::string after = plainLines(3000) + "end";
    for (const auto& shape : labelShapes())
        for (const auto& c : shape.cases) {
            const std::string text = before + c.input + "\n" + after;
            ASSERT_TRUE(std::all_of(text.begin(), text.end(), [](char ch) { return static_cast<unsigned char>(ch) < 0x80; }));
            for (std::size_t at = text.find('\n', before.size()); at < before.size() + c.input.size();
                 at = text.find('\n', at + 1)) {
                expectCutsOfWhole(text, at, shape.name);
                expectCutsOfWhole(text, text.size() - at - 2, shape.name);
            }
        }
}

// Long texts of the corpus, cut at a few lengths each.
TEST_F(RedactorCutTest, CorpusTextsAreCutAsTheirWholeRedaction) {
    int cut = 0;
    for (const auto& text : Corpus::texts()) {
        if (text.size() < 4096) continue;
        for (const std::size_t n : {std::size_t(200), std::size_t(1000), text.size() / 3, text.size() / 2})
            expectCutsOfWhole(text, n, "corpus text of " + std::to_string(text.size()) + " bytes");
        ++cut;
        if (HasFailure()) return;
    }
    if (cut == 0) std::cout << "no long texts in the corpus folder " << Corpus::root() << "\n";
}

}  // namespace
