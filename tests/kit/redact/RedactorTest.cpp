#include "kit/redact/Redactor.hpp"
#include "kit/text/Clip.hpp"

#include "FakeDefaults.hpp"
#include "FakeLog.hpp"
#include "RandomText.hpp"
#include "RulesApplied.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <random>
#include <thread>

namespace {

constexpr std::string_view alnum = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";

class RedactorTest : public ::testing::Test {
protected:
    FakeDefaults defaults;
    FakeLog log;
    Redactor redactor{"/Users/alice", "Alice  Bo Smith", defaults, log};
    std::mt19937 random{20261216};

    std::string token(std::string_view alphabet, std::size_t length) { return randomText(random, alphabet, length); }
    // The text through the rules that stand for the redactor's rule of this number, in order:
    // the key-like assignment is the rules of a label and its value.
    std::string rule(std::size_t number, const std::string& text) {
        static const std::vector<std::vector<std::string>> numbered = {
            {"private key"}, {"base64 data"}, {"Anthropic key"}, {"Stripe key"}, {"secret key"}, {"GitHub token"},
            {"AWS access key id"}, {"Slack token"}, {"Google API key"}, {"service token"}, {"SendGrid key"},
            {"web token"}, {"authorization"}, {"URL credentials"},
            {"escaped JSON member", "fenced block below a label", "block below a label", "list below a label",
             "table cell", "name then value", "value then name", "assignment", "authorization header",
             "quoted name then value", "XML element", "XML attribute", "netrc password"},
            {"secret option"}, {"e-mail address"}};
        const auto& names = numbered.at(number - 1);
        std::vector<const Rule*> rules;
        for (const Rule& r : redactor.rules())
            if (std::find(names.begin(), names.end(), r.name) != names.end()) rules.push_back(&r);
        bool failed = false;
        std::string out = applied(rules, text, &failed);
        EXPECT_FALSE(failed) << text;
        return out;
    }
};

struct RuleCase {
    std::size_t rule;
    std::string input;
    std::string expected;
};

// A chain of names after a label, each followed by a colon.
std::string links(std::size_t count) {
    std::string chain;
    for (std::size_t i = 0; i < count; ++i) chain += "db: ";
    return chain;
}

TEST_F(RedactorTest, BuildsFromHomeAndFullName) {
    EXPECT_EQ(redactor.home(), "/Users/alice");
    EXPECT_EQ(redactor.user(), "alice");
    EXPECT_EQ(redactor.names(), (std::vector<std::string>{"Alice", "Smith"}));  // "Bo" is too short
    std::vector<std::string> names;
    for (const auto& r : redactor.rules()) {
        EXPECT_TRUE(r.pattern.valid()) << r.name;
        names.push_back(r.name);
    }
    EXPECT_EQ(names, (std::vector<std::string>{
                         "private key", "base64 data", "Anthropic key", "Stripe key", "secret key", "GitHub token",
                         "AWS access key id", "Slack token", "Google API key", "service token", "SendGrid key",
                         "web token", "authorization", "authorization header", "URL credentials", "escaped JSON member",
                         "fenced block below a label", "block below a label", "list below a label", "table cell",
                         "name then value", "value then name", "assignment", "quoted name then value", "XML element",
                         "XML attribute", "netrc password", "secret option", "e-mail address"}));
    EXPECT_EQ(Redactor("/home/x", "Ann\tLee Kim", defaults, log).names(), (std::vector<std::string>{"Ann\tLee", "Kim"}));
}

TEST_F(RedactorTest, VendorTokenRules) {
    const std::string b64 = std::string(alnum) + "+/";
    const std::string word = std::string(alnum) + "_-";
    const auto upper = std::string_view(alnum).substr(0, 26);
    const std::string s10 = token(word, 10), s9 = token(word, 9);
    const std::string stripe = token(alnum, 10), openai = token(word, 16), gh = token(alnum, 20);
    const std::string fine = token(std::string(alnum) + "_", 20), aws = token(std::string(upper) + "0123456789", 16);
    const std::string slack = token(std::string(alnum) + "-", 10), google = token(word, 35), six = token(word, 20);
    const std::string sg1 = token(word, 16), sg2 = token(word, 16);
    const std::vector<RuleCase> cases = {
        {2, "x data:image/png;base64," + token(b64, 200) + "== y", "x <BASE64> y"},
        {2, "x " + token(b64, 201) + " y", "x <BASE64> y"},
        {2, "x " + b64.substr(0, 60) + b64.substr(0, 60) + b64.substr(0, 60) + " y",
         "x " + b64.substr(0, 60) + b64.substr(0, 60) + b64.substr(0, 60) + " y"},  // 180: too short
        {3, "k=sk-ant-" + s10 + " ", "k=<SECRET> "},
        {3, "ask-ant-" + s10, "ask-ant-" + s10},  // no word boundary
        {4, "sk_live_" + stripe + " rk_test_" + stripe + " pk_live_" + stripe,
         "<SECRET> <SECRET> <SECRET>"},
        {4, "sk_live_" + stripe.substr(0, 9), "sk_live_" + stripe.substr(0, 9)},
        {5, "sk-" + openai, "<SECRET>"},
        {5, "sk-" + openai.substr(0, 15), "sk-" + openai.substr(0, 15)},
        {6, "ghp_" + gh + " gho_" + gh + " ghu_" + gh + " ghs_" + gh + " ghr_" + gh,
         "<SECRET> <SECRET> <SECRET> <SECRET> <SECRET>"},
        {6, "github_pat_" + fine, "<SECRET>"},
        {6, "ghp_" + gh.substr(0, 19), "ghp_" + gh.substr(0, 19)},
        {7, "AKIA" + aws + " ASIA" + aws, "<SECRET> <SECRET>"},
        {7, "AKIA" + aws + "X", "AKIA" + aws + "X"},  // exactly 16, then a boundary
        {8, "xoxb-" + slack + " xoxp-" + slack, "<SECRET> <SECRET>"},
        {8, "xoxz-" + slack, "xoxz-" + slack},
        {9, "AIza" + google + "tail", "<SECRET>tail"},  // no boundary after the 35
        {9, "AIza" + google.substr(0, 34), "AIza" + google.substr(0, 34)},
        {10, "glpat-" + six + " npm_" + six + " hf_" + six + " whsec_" + six + " shpat_" + six + " dop_v1_" + six,
         "<SECRET> <SECRET> <SECRET> <SECRET> <SECRET> <SECRET>"},
        {10, "npm" + six, "<SECRET>"},  // the underscore is optional
        {10, "hf_" + six.substr(0, 18), "hf_" + six.substr(0, 18)},  // "_" itself may count: 19 in all
        {11, "SG." + sg1 + "." + sg2 + " x", "<SECRET> x"},
        {11, "SG." + sg1.substr(0, 15) + "." + sg2, "SG." + sg1.substr(0, 15) + "." + sg2},
    };
    for (const auto& c : cases) EXPECT_EQ(rule(c.rule, c.input), c.expected) << "rule " << c.rule << ": " << c.input;
}

TEST_F(RedactorTest, StructuralRules) {
    const std::string word = std::string(alnum) + "_-";
    const std::string jwt = "eyJ" + token(word, 10) + "." + token(word, 10) + "." + token(word, 1);
    const std::vector<RuleCase> cases = {
        {1, "a\n-----BEGIN RSA PRIVATE KEY-----\nMIIB\n-----END RSA PRIVATE KEY-----\nb", "a\n<PRIVATE_KEY>\nb"},
        {1, "-----BEGIN PRIVATE KEY-----\nx-----END PRIVATE KEY----- -----BEGIN EC PRIVATE KEY-----y",
         "<PRIVATE_KEY> <PRIVATE_KEY>"},
        {1, "a -----BEGIN OPENSSH PRIVATE KEY-----\nabc\ndef", "a <PRIVATE_KEY>"},  // no end line
        {1, "-----BEGIN PRIVATE KEY-----\nabc\n", "<PRIVATE_KEY>\n"},  // "$" stops before a final break
        {1, "-----BEGIN rsa PRIVATE KEY-----x", "-----BEGIN rsa PRIVATE KEY-----x"},
        {1, "-----BEGIN PUBLIC KEY-----x", "-----BEGIN PUBLIC KEY-----x"},
        {1, "a\n-----BEGIN PGP PRIVATE KEY BLOCK-----\n\nlQdGBGX\nab\n=Xq9T\n-----END PGP PRIVATE KEY BLOCK-----\nb", "a\n<PRIVATE_KEY>\nb"},
        {1, "-----BEGIN PGP PUBLIC KEY BLOCK-----\nab\n-----END PGP PUBLIC KEY BLOCK-----", "-----BEGIN PGP PUBLIC KEY BLOCK-----\nab\n-----END PGP PUBLIC KEY BLOCK-----"},
        {12, "t " + jwt + " u", "t <JWT> u"},
        {12, "a-" + jwt, "a-<JWT>"},
        {12, "x" + jwt, "x" + jwt},  // no word boundary
        {13, "Authorization: Bearer abcdefghijkl", "Authorization: Bearer <SECRET>"},
        {13, "BASIC\t\tQWxhZGRpbjpvcGVu", "BASIC <SECRET>"},
        {13, "token abcdefghijk", "token abcdefghijk"},  // 11 characters
        {14, "see https://bob:pa55@host/x", "see https://<CREDS>@host/x"},
        {14, "git+SSH://u:p@h", "git+SSH://<CREDS>@h"},
        {14, "1.2a://u:p@h", "1.2a://<CREDS>@h"},
        {14, "postgres://admin\x1f:hunter2@localhost:5432/db", "postgres://<CREDS>@localhost:5432/db"},
        {14, "https://host/a:b@c", "https://host/a:b@c"},
        {14, "amqp://svc:ab/cd@host:5672/vhost", "amqp://<CREDS>@host:5672/vhost"},  // a password may hold "/"
        {14, "https://host:8080/path@x", "https://host:8080/path@x"},                // but not after a port
        {15, R"({"api_key": "abc def", "n": 1})", R"({"api_key": <REDACTED>, "n": 1})"},
        {15, R"(x password=hunter2&next=1)", R"(x password=<REDACTED>&next=1)"},
        {15, R"('Secret' : 'a b';)", R"('Secret' : <REDACTED>;)"},
        {15, R"({"monkey":42})", R"({"monkey":42})"},  // an ordinary word that holds a label word
        {15, R"({"db_monkey_key":42})", R"({"db_monkey_key":<REDACTED>})"},
        {15, R"(AUTH_TOKEN=x] name=y)", R"(AUTH_TOKEN=<REDACTED>] name=y)"},
        {15, R"(name=y keys)", R"(name=y keys)"},
        // A spaced assignment after the label: its name may be the secret, and goes with its value.
        {15, "the password: db_pass = fIZ4SOcMz9CP", "the password: <REDACTED>"},
        {15, "Token:\n  user: bob\n", "Token:\n  user: <REDACTED>\n"},
        {15, "Token: \r\n\n\tdb: user: bob", "Token: \r\n\n\tdb: <REDACTED>"},  // one label a line
        {15, R"(secret = a = "b c" d)", R"(secret = <REDACTED> d)"},
        {15, "creds_key: admin:hunter2", "creds_key: <REDACTED>"},  // unspaced: one value
        {15, "password: db_pass = ;", "password: <REDACTED> = ;"},
        {15, "key: a = b = c = d = e", "key: <REDACTED>"},
        // A quoted label, as JSON writes a member's name: it goes with the value after it.
        {15, R"(the password: "db_pass": "fIZ4SOcMz9CP")", R"(the password: <REDACTED>)"},
        {15, "the password: 'db_pass' = 'fIZ4 SOcMz9CP'", "the password: <REDACTED>"},
        {15, R"(the password: "db_pass": "S3CRETVAL1")", R"(the password: <REDACTED>)"},
        {15, R"(token: "db":"user_pw": "x1")", R"(token: <REDACTED>)"},  // two labels
        {15, R"(password: "db_pass": ;)", R"(password: <REDACTED> ;)"},  // a quoted value takes the rest of its run
        {15, R"({"password": "a b": x})", R"({"password": <REDACTED>})"},  // not a name
        {15, R"({"password": "X"})", R"({"password": <REDACTED>})"},
        {15, R"("password": "S3CRETVAL2")", R"("password": <REDACTED>)"},
        {15, "token=dGVzdA== next", "token=<REDACTED> next"},  // "=" does not chain
        // A value directly followed by a colon may be a name: the run after it on the same line
        // goes too, and the next while each ends in one. A harmless word may go with it.
        {15, "the token: api_key: xtpYlSXpfKtHF4vU", "the token: <REDACTED>"},
        {15, "password: db_pass: hunter15", "password: <REDACTED>"},
        {15, R"(password: "db_pass": hunter18)", R"(password: <REDACTED>)"},
        {15, "token: abc: hunter16", "token: <REDACTED>"},
        {15, "password=db_pass: hunter17", "password=<REDACTED>"},
        {15, "secret: password: S3CRET", "secret: <REDACTED>"},
        {15, "api_key: token: S3CRET", "api_key: <REDACTED>"},
        {15, "my password: passwd: S3CRET", "my password: <REDACTED>"},
        {15, "password: hunter13: wrong password", "password: <REDACTED> password"},
        {15, R"(password: "hunter2": wrong password)", R"(password: <REDACTED> password)"},
        {15, "key: a: 'b c':\t\"d\": e, f", "key: <REDACTED>, f"},
        {15, "api_key=abc123: retry", "api_key=<REDACTED>"},
        {15, R"(auth token: "Zq8xL2mN4pR7": expired)", R"(auth token: <REDACTED>)"},
        {15, R"(export API_TOKEN="abc123secret":/usr/local/bin)", R"(export API_TOKEN=<REDACTED>)"},
        // No run after the colon on the same line, or no colon directly after the value: the
        // value goes alone.
        {15, "password: hunter13:\n  wrong: x", "password: <REDACTED>\n  wrong: x"},
        {15, "password: hunter13:\r\nwrong", "password: <REDACTED>\r\nwrong"},
        {15, "password: hunter13: ;x", "password: <REDACTED> ;x"},
        {15, "api_key = \"s3cr3tValue\"\n=====", "api_key = <REDACTED>\n====="},
        {15, "password = 'hunter2'\n: next", "password = <REDACTED>\n: next"},
        {15, "password = 'hunter2'\n: 'next'", "password = <REDACTED>\n: 'next'"},
        {15, "password = 'hunter2':\n'next'", "password = <REDACTED>\n'next'"},
        {15, R"(secret: "abc123" : 1)", R"(secret: <REDACTED>)"},  // a quoted name, blanks before its colon
        {15, R"(password: "db_pass" : X)", R"(password: <REDACTED>)"},
        {15, "password: 'db_pass' : X", "password: <REDACTED>"},
        {15, "password: `db_pass` : X", "password: <REDACTED>"},
        {15, "password: db_pass : X", "password: <REDACTED>"},  // a spaced assignment
        {15, R"(config.secret = "tok_live_999" == other)", R"(config.secret = <REDACTED> == other)"},
        {15, R"(config.secret = "tok_live_999" == "other")", R"(config.secret = <REDACTED> == "other")"},
        // Past a hundred links the rest of the line goes; the next line stays.
        {15, "password: " + links(100) + "S3CRET end\nnext", "password: <REDACTED> end\nnext"},
        {15, "password: " + links(101) + "S3CRET end, more\r\nnext", "password: <REDACTED>\r\nnext"},
        // Markdown and YAML: marks of emphasis or code around a name, before or after its
        // colon, belong to the label; a list item below a label is its value.
        {15, "**password**: X", "**password**: <REDACTED>"},
        {15, "**Password:** X", "**Password:** <REDACTED>"},
        {15, "`api_key`: X", "`api_key`: <REDACTED>"},
        {15, "- **token**: `X`", "- **token**: <REDACTED>"},
        {15, "token:\n  - X", "token:\n  - <REDACTED>"},
        {15, "token:\n  - db_pass: X", "token:\n  - db_pass: <REDACTED>"},
        {15, "__password__: X", "__password__: <REDACTED>"},
        {15, "_Password:_ X", "_Password:_ <REDACTED>"},
        {15, "*password*: X", "*password*: <REDACTED>"},
        {15, "***Secret:*** X", "***Secret:*** <REDACTED>"},
        {15, "`password`=X", "`password`=<REDACTED>"},
        {15, "**password** : X", "**password** : <REDACTED>"},
        {15, "**password:**X", "**password:<REDACTED>"},  // no blank after the marks: they are the value
        {15, "- **token**:\n    X\n- next", "- **token**:\n    <REDACTED>\n- next"},
        {15, "**Token:**\n\n* X\n* Y", "**Token:**\n\n* <REDACTED>\n* <REDACTED>"},
        {15, "- **token**: `correct horse battery`", "- **token**: <REDACTED>"},
        {15, "token: `a\nb` c", "token: <REDACTED>\nb` c"},  // a code span stays within its line
        {15, "token:\n  -X", "token:\n  <REDACTED>"},      // not a list item
        {15, "**password**: **hunter2**", "**password**: <REDACTED>"},
        // A label that is no secret's stays whole, with the prose after it.
        {15, "**Note**: see below", "**Note**: see below"},
        {15, "**Note:** the key is in the vault", "**Note:** the key is in the vault"},
        {15, "Use the **token** when asked: yes", "Use the **token** when asked: yes"},
        {15, "**Password rules**: 12 characters", "**Password rules**: 12 characters"},
        {15, "**The secret**: never commit it", "**The secret**: <REDACTED> commit it"},  // a label word: one word too many
        // Every item of a list below a label, at the first one's indent, loses its line; an
        // item that is a label keeps its name.
        {15, "tokens:\n  - A\n  - B", "tokens:\n  - <REDACTED>\n  - <REDACTED>"},
        {15, "**Tokens:**\n- A\n- B\n- C", "**Tokens:**\n- <REDACTED>\n- <REDACTED>\n- <REDACTED>"},
        {15, "Tokens:\n* A\n* B", "Tokens:\n* <REDACTED>\n* <REDACTED>"},
        {15, "Tokens:\n\t+ A\n\t+ B", "Tokens:\n\t+ <REDACTED>\n\t+ <REDACTED>"},
        {15, "tokens:\r\n  - A\r\n  - B\r\n", "tokens:\r\n  - <REDACTED>\r\n  - <REDACTED>\r\n"},
        {15, "tokens:\n- A\n\n- B", "tokens:\n- <REDACTED>\n\n- <REDACTED>"},  // a blank line between items
        {15, "tokens:\n  - db_pass: X\n  - api: Y", "tokens:\n  - db_pass: <REDACTED>\n  - api: <REDACTED>"},
        {15, "tokens:\n- A (old one)\n- B", "tokens:\n- <REDACTED>\n- <REDACTED>"},
        {15, "tokens:\n- A, password=hunter2\n- B", "tokens:\n- <REDACTED>\n- <REDACTED>"},
        {15, "tokens:\n- \"a\nb\" c\n- B", "tokens:\n- <REDACTED>\n- <REDACTED>"},  // a quoted value of lines
        {15, "tokens:\n- " + links(101) + "X\n- B", "tokens:\n- db: <REDACTED>\n- <REDACTED>"},
        {15, "tokens:\n  - A\n    - B\n  - C", "tokens:\n  - <REDACTED>\n    - <REDACTED>\n  - <REDACTED>"},  // nested
        {15, "tokens:\n  - A\n- B", "tokens:\n  - <REDACTED>\n- B"},
        {15, "tokens:\n- A\nthen\n- B", "tokens:\n- <REDACTED>\nthen\n- B"},
        {15, "password: x\n- next step", "password: <REDACTED>\n- next step"},  // no list below it
        {15, "- A\n- B", "- A\n- B"},
        {15, "Notes:\n- the key is in the vault\n- B", "Notes:\n- the key is in the vault\n- B"},
        // HTML emphasis around a label, as Markdown's.
        {15, "<b>password</b>: X", "<b>password</b>: <REDACTED>"},
        {15, "<strong>password</strong>: X", "<strong>password</strong>: <REDACTED>"},
        {15, "<b>Password:</b> X", "<b>Password:</b> <REDACTED>"},
        {15, "<STRONG><em>Api_Key:</em></STRONG> X", "<STRONG><em>Api_Key:</em></STRONG> <REDACTED>"},
        {15, "<code>token</code> = X", "<code>token</code> = <REDACTED>"},
        {15, "<b>password:</b>X", "<b>password:<REDACTED>"},  // no blank after the tag: it is the value
        {15, "<b>password</b> is required: yes", "<b>password</b> is required: yes"},
        {15, "<b>Note:</b> the key is in the vault", "<b>Note:</b> the key is in the vault"},
        // A table row whose first cell is a label word: the next cell is its value, but for
        // the header row (the one above the separator row).
        {15, "| password | X |", "| password | <REDACTED> |"},
        {15, "| `password` | X |", "| `password` | <REDACTED> |"},
        {15, "| **Password:** | X |", "| **Password:** | <REDACTED> |"},
        {15, "| **API_KEY** | sk live 1 | note |", "| **API_KEY** | <REDACTED> | note |"},
        {15, "  |db_password|X|\r\n|token| Y |", "  |db_password|<REDACTED>|\r\n|token| <REDACTED> |"},
        {15, "| Key | Value |\n| :-- | --: |\n| password | X |", "| Key | Value |\n| :-- | --: |\n| password | <REDACTED> |"},
        {15, "Key | Value\n---|---", "Key | Value\n---|---"},
        {15, "| token | the API token used for auth |", "| token | <REDACTED> |"},  // a cell too many
        {15, "| password | X |\n---", "| password | <REDACTED> |\n---"},  // a rule, no separator row
        {15, "| password | X |\n|---|", "| password | <REDACTED> |\n|---|"},  // nor one cell
        {15, "| password | X |\n- item", "| password | <REDACTED> |\n- item"},
        {15, "| password |  |", "| password |  |"},
        {15, "| the token | X |", "| the token | X |"},
        {15, "| tokens used | 1234 |", "| tokens used | 1234 |"},
        {16, "run --password hunter2 --token=abc --API-KEY k --secret s --other v",
         "run --password <REDACTED> --token=<REDACTED> --API-KEY <REDACTED> --secret <REDACTED> --other v"},
        {17, "mail bob.smith+x@mail.example.co.uk, now", "mail <EMAIL>, now"},
        {17, "a@b.c a@localhost", "a@b.c a@localhost"},
        {17, "caf\u00E9@example.org", "<EMAIL>"},
    };
    for (const auto& c : cases) EXPECT_EQ(rule(c.rule, c.input), c.expected) << "rule " << c.rule << ": " << c.input;
    const std::string shortFirst = "eyJ" + token(word, 9) + "." + token(word, 10) + "." + token(word, 3);
    EXPECT_EQ(rule(12, shortFirst), shortFirst);
}

// The rules as first written, before they were made linear (the assignment with its names and
// value chains and its Markdown shapes; the e-mail address with a domain of any length).
struct Rewrite {
    std::string rule;
    std::string original;
    std::string replacement;
    std::vector<std::string> pieces;  // random texts are made of these
};

// A label's value, as the assignment reads it, with its groups from `group`.
std::string plainValue(int group) {
    const std::string rest = R"([^\s,;&}\]]*)";
    return R"(<(?:REDACTED|SECRET|JWT|CREDS|EMAIL|BASE64|PRIVATE_KEY)>|"[^"]*")" + rest + R"(|'[^']*')" + rest + R"(|`[^`\r\n]*`)" + rest + R"(|(\*{1,3})[^*\v]+\)" +
           std::to_string(group) + rest + R"(|(_{1,3})[^_\v]+\)" + std::to_string(group + 1) + rest + R"(|<[^<>\v]*>)" + rest +
           R"(|\$\{[^{}\v]*\})" + rest + R"(|[A-Za-z_$][\w.$]*(?:\([^()\v]*\)|\[[^\[\]\v]*\]))" + rest + R"(|[^\s,;&}\]]+)";
}

std::vector<Rewrite> rewrites() {
    const std::string name = R"([A-Za-z0-9_.-]*(?:key(?<!monkey|turkey|hotkey|donkey|hockey|jockey|whiskey|lackey|primary[_-]key|foreign[_-]key)(?!board|word|down|up|press|stroke|frame|map|pad|code)|token(?!i[sz])|secret|passw(?:or)?d|pwd|passphrase|credential|authorization|cookie)"
        R"(|(?:pass|pw)(?<=[_.-](?:pass|pw)|(?-i:[a-z0-9]P)(?:ass|w))(?![A-Za-z0-9]))"
        R"(|(?-i:(?:pass|pw)(?<=(?:^|[\n\r])[\h]{0,40}(?:pass|pw)))(?![A-Za-z0-9_.-]))"
        R"(|auth(?<=[_."'&?-]auth)(?![A-Za-z0-9_.-]))[A-Za-z0-9_.-]*)";
    const std::string tags = "(?:b|strong|em|i|code)";
    const std::string link = R"((?:(?<=:)|(?<=["'`])\h*:|:|(?<=[\w.'"`-])\h+(?::=|=>|[=:])(?=\h)))";
    return {
        {"base64 data", R"((?:data:[\w/+.-]+;base64,)?[A-Za-z0-9+/]{200,}={0,2})", "<BASE64>",
         {"A", "b", "9", "+", "/", "=", " ", "-", ".", "data:", "image/png", ";base64,", std::string(60, 'Q'),
          std::string(100, 'z')}},
        {"web token", R"(\beyJ[A-Za-z0-9_-]{10,}\.[A-Za-z0-9_-]{10,}\.[A-Za-z0-9_-]+)", "<JWT>",
         {"eyJ", "eyJ", "-", ".", "a", "Z9", "_", " ", "\u00E9", "abcdefghij", "ey"}},
        {"authorization", R"((?i)\b(bearer|basic|token)\s+[A-Za-z0-9._~+/=-]{12,})", "$1 <SECRET>",
         {"bearer", "Basic", "TOKEN", " ", "\t", "a", "0123456789", ".", "~", "=", "-", "x", "\u00E9"}},
        {"URL credentials", R"((?i)([a-z][a-z0-9+.-]*://)[^/\s:@]+:(?![0-9]*/)[^\s@]+@)", "$1<CREDS>@",
         {"https", "://", "a", "1", "+", ".", "-", ":", "@", "/", " ", "u", "P", "\u212A", "\u017F", "\u00E9"}},
        {"assignment",
         R"((?i)(["']?(?<![A-Za-z0-9_.-])(?!(?=[A-Za-z0-9_.-]*(?:tokens|token[_-]?count))[A-Za-z0-9_.-]+["'*`]*(?:</)" + tags +
         R"(>["'*`]*){0,3}\s*(?::=|=>|[=:])\h*["']?[0-9][0-9_,.]*["']?(?![^\s,;&}\]])))" + name + R"(["'*`]*(?:</(?:b|strong|em|i|code)>["'*`]*){0,3}\s*(?::=|=>|[=:]))"
         R"((?>(?:(?<=:)(?=[*_`<])[*_`]*(?:</(?:b|strong|em|i|code)>[*_`]*){0,3}(?<=[*_`>])(?=\s))?))"
         R"((?:\h*\R\s*(?:<)" + tags + R"(>)*["'*`]*[A-Za-z0-9_.-]+["'*`]*(?:</)" + tags + R"(>["'*`]*){0,3}[=:])"
         R"([*_`]*(?:</)" + tags + R"(>[*_`]*){0,3}(?=\s)){0,4})"
         R"(\h*(?:\R\s*(?>(?:>\h*)*)(?![-*+](?:\s|$)|[0-9]{1,9}[.)](?:\s|$)|```|~~~|#(?:\s|$)))?))"
         R"((?![|]|>[-+0-9]*\h*(?:\R|$)|[{\[]\h*(?:\R|$)|=+(?![^\s,;&}\]]))(?:)" + plainValue(2) + R"()(?:)" + link + R"(\h*(?:)" +
         plainValue(4) + R"()){0,100}(?:(?=)" + link + R"(\h*[^\s,;&}\]]).*)?)",
         "$1<REDACTED>",
         {"key", "token", "pass", "word", "auth", "_", "a", ".", "-", "\"", "'", "=", ":", " ", ",", ";", "&", "}",
          "]", "\u212Aey", "\u017Fecret", "KEY", "x", "\u00DF", " = ", ": ", ":=", "=>", "\n", "\r\n", "\t", "db_pass",
          "\"db\"", "'db'", "*", "**", "__", "`", "- ", "1. ", "\n  - ", "\n- ", "```", "|", " | ", ">-", "</b>",
          "<b>", "</STRONG>", "</i>", "<REDACTED>", "<SECRET>", "> ", "#", " => ", " := ", "tokens", "4096", "{", "[", "${", "(", ")", "<x y>", "os.environ"}},
        {"escaped JSON member",
         R"re((?i)(\\")re" + name + R"re(\\"\h*:\h*)(?:\\"(?:[^"\v]*(?<=\\\\\\)"){0,100}[^"\v]*(?<=\\)"|[^\s,}\]\\][^\s,}\]\\]*))re",
         "$1<REDACTED>",
         {"\\\"", "\\\\\\\"", "\\", "\"", "key", "Token", "a", " ", ":", ",", "}", "]", "\n", "x y"}},
        {"name then value",
         R"((?i)(\bname["']?\h*[:=]\h*(["']?))" + name + R"(\2\h*(?:,\h*|\R\h*(?:-\h+)?)["']?value["']?\h*[:=]\h*))"
         R"((?:"[^"\v]*"|'[^'\v]*'|[^\s,}\]](?:[^\v,}\]]*[^\s,}\]])?))",
         "$1<REDACTED>",
         {"name", "Name", "value", "VALUE", ":", "=", " ", "\n", "\n  ", "- ", "\"", "'", ",", "}", "]", "DB_PASSWORD",
          "token", "x", "a b"}},
        {"e-mail address", R"([\w.+-]+@[\w-]+(?:\.[\w-]+)*\.[A-Za-z]{2,}\b)", "<EMAIL>",
         {"a", "b.", ".", "+", "-", "@", "com", "x1", " ", "\u00E9", "_", ">", "ab", "@"}},
    };
}

TEST_F(RedactorTest, LinearRulesRedactExactlyWhatTheBacktrackingOnesDid) {
    for (const auto& rewrite : rewrites()) {
        const Regex original(rewrite.original);
        ASSERT_TRUE(original.valid()) << rewrite.rule;
        const auto named = std::find_if(redactor.rules().begin(), redactor.rules().end(),
                                        [&](const Rule& r) { return r.name == rewrite.rule; });
        ASSERT_NE(named, redactor.rules().end()) << rewrite.rule;
        const Rule& linear = *named;
        std::uniform_int_distribution<std::size_t> piece(0, rewrite.pieces.size() - 1);
        std::uniform_int_distribution<int> length(0, 30);
        int differences = 0;
        for (int i = 0; i < 6000; ++i) {
            std::string text;
            for (int n = length(random); n > 0; --n) text += rewrite.pieces[piece(random)];
            bool failed = false;
            const std::string expected = original.replaceAll(text, rewrite.replacement, &failed);
            const std::string actual = linear.pattern.replaceAll(text, linear.replacement, &failed);
            ASSERT_FALSE(failed) << text;
            if (actual != expected && ++differences <= 5)
                ADD_FAILURE() << "rule " << rewrite.rule << " on [" << text << "]: [" << actual << "] instead of ["
                              << expected << "]";
        }
        EXPECT_EQ(differences, 0) << "rule " << rewrite.rule;
    }
}

TEST_F(RedactorTest, KeyLikeRunsNoLongerStallTheRule) {
    const Rewrite assignment = rewrites()[4];
    ASSERT_EQ(assignment.rule, "assignment");
    std::string keys;
    while (keys.size() < 2000) keys += "key";
    bool failed = false;
    EXPECT_EQ(Regex(assignment.original).replaceAll(keys, assignment.replacement, &failed), keys);
    EXPECT_TRUE(failed);  // the backtracking form runs out of time
    EXPECT_EQ(rule(15, keys), keys);
    EXPECT_EQ(rule(15, keys + "=1"), keys + "=<REDACTED>");
    std::string dotted;  // not one base64 run
    while (dotted.size() < 2000) dotted += "key.";
    EXPECT_EQ(redactor(dotted + " " + dotted + "=1"), dotted + " " + dotted + "=<REDACTED>");
}

TEST_F(RedactorTest, LongChainOfNamesGoesWhole) {
    // Far more links than the matcher's stack would hold, were each one a frame.
    const std::string text = "words before it, password: " + links(200'000) + "S3CRET end\nwords after";
    EXPECT_EQ(redactor(text), "words before it, password: <REDACTED>\nwords after");
    EXPECT_TRUE(log.lines().empty());
}

TEST_F(RedactorTest, MegabyteOfBlanksInsideAMatchKeepsTheTextAround) {
    // Each text is before + a megabyte of `blank` + after; "{}" in `expected` stands for that run.
    struct Case {
        std::string before;
        std::string blank;
        std::string after;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"key: ", " ", "S3CRET", "key: {}<REDACTED>"},
        {"key:", "\t", "S3CRET", "key:{}<REDACTED>"},
        {"key:", "\r\n", "S3CRET", "key:{}<REDACTED>"},
        {"api_key", " ", ": S3CRET", "api_key{}: <REDACTED>"},
        {"key", "\u3000", ": S3CRET", "key{}: <REDACTED>"},
        {"password: \"db_pass\"", " ", ": S3CRET", "password: <REDACTED>"},
        {"password: 'db_pass'", "\t", ": S3CRET", "password: <REDACTED>"},
        {"password: db_pass", " ", ": S3CRET", "password: <REDACTED>"},
        {"token:", "\n", "  - S3CRET", "token:{}  - <REDACTED>"},
        {"token:\n", " ", "- S3CRET", "token:\n{}- <REDACTED>"},
        {"token:\n  -", " ", "S3CRET", "token:\n  -{}<REDACTED>"},
        {"tokens:\n- A\n", "\n", "- S3CRET", "tokens:\n- <REDACTED>\n{}- <REDACTED>"},
        {"<b>Password:</b>", " ", "S3CRET", "<b>Password:</b>{}<REDACTED>"},
        {"| password |", " ", "S3CRET |", "| password |{}<REDACTED> |"},
        {"Authorization: Bearer", " ", "abcdefghijklmnop", "Authorization: <REDACTED>"},
        {"curl -H 'Bearer", " ", "abcdefghijklmnop'", "curl -H 'Bearer <SECRET>'"},
        {"run --password ", "x.", "", "run --password <REDACTED>"},
        {"| password |", " ", "S3CRET |", "| password |{}<REDACTED> |"},
        {"| password | S3CRET |\n|", "-", "|---|\n| token | T0KEN |", "| password | S3CRET |\n|{}|---|\n| <REDACTED> | <REDACTED> |"},
        {"tokens:\n", "\n", "- S3CRET\n- T0KEN", "tokens:\n{}- <REDACTED>\n- <REDACTED>"},
        {"tokens:\n  - S3CRET\n", " ", "- T0KEN", "tokens:\n  - <REDACTED>\n{}- <REDACTED>"},
        {"<b>password</b>", " ", ": S3CRET", "<b>password</b>{}: <REDACTED>"},
        {"**Password:**", " ", "S3CRET", "**Password:**{}<REDACTED>"},
    };
    for (const auto& c : cases) {
        std::string run;
        while (run.size() < 1'000'000) run += c.blank;
        const std::string text = "words before\n" + c.before + run + c.after + "\nwords after";
        std::string expected = c.expected;
        const std::size_t at = expected.find("{}");
        if (at != std::string::npos) expected.replace(at, 2, run);
        const std::string out = redactor(text);
        EXPECT_TRUE(out == "words before\n" + expected + "\nwords after") << c.before << "…" << c.after << ": " << out.substr(0, 80);
    }
    EXPECT_TRUE(log.lines().empty()) << log.lines().front();
}

TEST_F(RedactorTest, EmptyTextStaysEmpty) {
    EXPECT_EQ(redactor(""), "");
    EXPECT_TRUE(log.lines().empty());
}

TEST_F(RedactorTest, HomeUserAndNames) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"/Users/alice/proj/a.txt", "~/proj/a.txt"},
        {"~/.claude/projects/-Users-alice-proj/x.jsonl", "~/.claude/projects/-Users-USER-proj/x.jsonl"},
        {"ALICE and Alice and aLiCe", "USER and USER and USER"},
        {"Smith, smith, SMITH", "NAME, smith, SMITH"},  // names keep their exact case
        {"Bo is here", "Bo is here"},                  // too short to be a name part
        {"/home/alice/x", "/home/USER/x"},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(redactor(text), expected) << text;

    const Redactor shortNames("/Users/al", "Al Bo", defaults, log);
    EXPECT_EQ(shortNames("al Al /Users/al/x"), "al Al ~/x");
}

TEST_F(RedactorTest, RulesWorkTogether) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"Authorization: Bearer abcdefghijklmnop", "Authorization: <REDACTED>"},
        {"clone https://bob:pw@example.com/repo.git, mail bob@example.com",
         "clone https://<CREDS>@example.com/repo.git, mail <EMAIL>"},
        {"see amqp://svc:ab/cd@mq.example.com:5672/vhost", "see amqp://<CREDS>@mq.example.com:5672/vhost"},
        {R"({"apiKey":"x y","count":3})", R"({"apiKey":<REDACTED>,"count":3})"},
        {R"({"monkey": 42})", R"({"monkey": 42})"},
        {"curl --token=abc https://x", "curl --token=<REDACTED> https://x"},
        // A list's items and a table's cell, in ASCII text and in text past it.
        {"**Tokens:**\n- A\n- B\n\nDone", "**Tokens:**\n- <REDACTED>\n- <REDACTED>\n\nDone"},
        {"Caf\u00E9 tokens:\n- A\n- B", "Caf\u00E9 tokens:\n- <REDACTED>\n- <REDACTED>"},
        {"| Name | Value |\n|---|---|\n| password | X |\n| api_key | Y |",
         "| Name | Value |\n|---|---|\n| password | <REDACTED> |\n| api_key | <REDACTED> |"},
        {"caf\u00E9\n| password | X |", "caf\u00E9\n| password | <REDACTED> |"},
        {"| Password: | X |", "| Password: | <REDACTED> |"},
        {"<b>Password:</b> X", "<b>Password:</b> <REDACTED>"},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(redactor(text), expected) << text;
}

TEST_F(RedactorTest, HighEntropyBoundary) {
    std::string secret;
    do secret = "Q" + token(alnum, 31);
    while (Redactor::entropy(secret) <= 4.0 || secret.find_first_of("0123456789") == std::string::npos);
    const std::string uuid = "3f2b8c1e-9a4d-4e6f-8b7a-1c2d3e4f5a6b";
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"id " + secret + " end", "id <SECRET> end"},
        {"id " + secret.substr(0, 31) + " end", "id " + secret.substr(0, 31) + " end"},
        {"id " + std::string("QwErTyUiOpAsDfGhJkLzXcVbNmQwErTy") + " end",
         "id QwErTyUiOpAsDfGhJkLzXcVbNmQwErTy end"},  // no digit
        {"12345678901234567890123456789012", "12345678901234567890123456789012"},  // no letter
        {"commit 9fceb02d0ae598e95dc970b74767f19372d61af8", "commit 9fceb02d0ae598e95dc970b74767f19372d61af8"},
        {uuid, uuid},
        {"run-" + uuid + "-Xy9Z", "run-" + uuid + "-Xy9Z"},
        {"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa1", "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa1"},  // low entropy
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(redactor(text), expected) << text;

    // A token holding a lower-case UUID stays, wherever the UUID starts; a near one does not save it.
    const std::vector<std::pair<std::string, bool>> uuidTokens = {
        {secret + uuid, true},
        {uuid + secret, true},
        {secret + "3f2b8c1e-9a4d-" + uuid, true},          // a false start just before it
        {secret + "3f2b8c1e9" + uuid.substr(8), true},      // more hex before its first hyphen
        {secret + "3F2B8C1E-9A4D-4E6F-8B7A-1C2D3E4F5A6B", false},
        {secret + uuid.substr(0, 35), false},               // one short at the token's end
        {secret + "3f2b8c1e-9a4d-4e6f-8b7a1c2d3e4f5a6b", false},
        {secret + "3f2b8c1e-9a4d-4e6g-8b7a-1c2d3e4f5a6b", false},
    };
    for (const auto& [text, kept] : uuidTokens) {
        ASSERT_GT(Redactor::entropy(text), 4.0) << text;
        EXPECT_EQ(Redactor::scrubHighEntropy(text), kept ? text : "<SECRET>") << text;
    }
    EXPECT_EQ(Redactor::scrubHighEntropy(secret + "/" + secret), "<SECRET>/<SECRET>");

    // A base64 key holding "/" is judged whole; paths, whose letters make words, stay.
    const std::string cloudKey = "wJalrXUtnFEMI/K7MDENG/bPxRfiCY9EXAMPLEKEY";
    const std::vector<std::pair<std::string, std::string>> slashed = {
        {"key " + cloudKey + " end", "key <SECRET> end"},
        {"k=" + cloudKey.substr(0, 36) + "+/==;", "k=<SECRET>;"},
        {"skills/69c0b1a06741/template/SKILL.md", "skills/69c0b1a06741/template/SKILL.md"},
        {"/var/folders/ty/3c7j5qqx5mq5llgxnfd6q2500000gn/T/x", "/var/folders/ty/3c7j5qqx5mq5llgxnfd6q2500000gn/T/x"},
        {"/Users/Nikita/Projects/CodeMie/SourceFile2.ts", "/Users/Nikita/Projects/CodeMie/SourceFile2.ts"},
        {"/sdk/js/src/v2/gen/core/pathSerializer.gen.ts", "/sdk/js/src/v2/gen/core/pathSerializer.gen.ts"},
    };
    for (const auto& [text, expected] : slashed) EXPECT_EQ(Redactor::scrubHighEntropy(text), expected) << text;
    EXPECT_DOUBLE_EQ(Redactor::entropy(""), 0.0);
    EXPECT_DOUBLE_EQ(Redactor::entropy("aabb"), 1.0);
    EXPECT_DOUBLE_EQ(Redactor::entropy("e\u0301e\u0301xy"), 1.5);  // characters, not code points
}

TEST_F(RedactorTest, EmptyOrRootHomeChangesNothing) {
    for (const std::string home : {"", "/", "//"}) {
        const Redactor rooted(home, "", defaults, log);
        EXPECT_EQ(rooted("/usr/bin/env a/b"), "/usr/bin/env a/b") << home;
        Event event("2026-01-01T00:00:00.000Z", "claude-code", "s", "tool", "ok", std::nullopt, {"cc-jsonl", "r"});
        event.frame = "/tmp/f.png";
        EXPECT_EQ(rooted.event(event).frame, "/tmp/f.png") << home;
    }
}

TEST_F(RedactorTest, DomainOfAnyLengthKeepsTheTextAround) {
    // A domain of this many labels outgrew the matcher's backtracking stack, a frame a label, and
    // the whole text was withheld; the look before the rule cannot tell that no address is there.
    // A domain holds at most 127 labels, so these are none, and the rest of the text is redacted.
    const auto dotted = [](std::string_view label, int count) {
        std::string run;
        for (int i = 0; i < count; ++i) run += label;
        return run;
    };
    struct Case {
        std::string text;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"token sk-ant-abcdefghijkl by x@" + dotted("a.", 400'000) + "com", "token <SECRET> by x@" + dotted("a.", 400'000) + "com"},
        {"a@" + dotted("b1.", 174'800) + "cc1 mail bob@example.com", "a@" + dotted("b1.", 174'800) + "cc1 mail <EMAIL>"},
        {"x@" + dotted("a.", 126) + "com", "<EMAIL>"},  // as many labels as a domain may hold
        {"x@" + dotted("a.", 127) + "com", "x@" + dotted("a.", 127) + "com"},
    };
    for (const auto& c : cases) EXPECT_TRUE(redactor(c.text) == c.expected) << c.text.substr(0, 40);
    EXPECT_TRUE(log.lines().empty());
}

TEST_F(RedactorTest, TextsAreRedactedBeforeTheyAreCut) {
    const std::string key = "sk-ant-" + token(alnum, 40);
    const std::string blob = token(std::string(alnum) + "+/", 300);
    const auto words = [](std::size_t n) {
        std::string text;
        while (text.size() < n) text += "plain words ";
        text.resize(n);
        return text;
    };
    std::string blobs;  // redacted to a tenth of its length
    for (int i = 0; i < 40; ++i) blobs += blob + " ";
    struct Case {
        std::string name;
        std::string text;
        std::size_t n;
    };
    const std::vector<Case> cases = {
        {"key across the cut", words(380) + key + " " + words(60), 400},
        {"key across the cut of a long text", words(380) + key + " " + words(100'000) + key, 400},
        {"key across the window's edge", words(380) + " " + words(2048 - 20) + key + " " + words(5000), 400},
        {"redaction shrinks the window", words(100) + blobs + words(380) + key + " " + words(30'000), 500},
        {"key across the tail's cut", words(60) + key + " " + words(380), 400},
        {"key across the tail's cut of a long text", key + words(100'000) + " " + key + " " + words(380), 400},
        {"key across the tail window's edge", words(5000) + key + " " + words(2048 - 20) + " " + words(380), 400},
        {"redaction shrinks the tail window", words(30'000) + " " + key + " " + words(380) + blobs + words(100), 500},
        {"home and names in a long text", "/Users/alice/x by Alice Smith " + words(10'000), 30},
        {"short text", "k " + key, 8},
        {"nothing to cut", "a " + key, 100},
    };
    for (const auto& c : cases) {
        const std::string whole = redactor(c.text);
        EXPECT_EQ(redactor.clip(c.text, c.n), clip(whole, c.n)) << c.name;
        EXPECT_EQ(redactor.tail(c.text, c.n), tail(whole, c.n)) << c.name;
        for (const std::string& cut : {redactor.clip(c.text, c.n), redactor.tail(c.text, c.n)})
            for (std::size_t at = 7; at + 8 <= key.size(); ++at)
                EXPECT_EQ(cut.find(key.substr(at, 8)), std::string::npos) << c.name << ": " << cut;
    }
}

TEST_F(RedactorTest, EventFieldsAreScrubbedAndOthersKept) {
    Event event("2026-01-01T00:00:00.000Z", "alice", "alice-session", "tool", "ok", "cat /Users/alice/a",
                {"cc-jsonl", "alice-ref"});
    event.id = "id-alice";
    event.end_ts = "2026-01-01T00:00:01.000Z";
    event.turn = "alice-turn";
    event.parent = "agent-alice";
    event.app = "Alice Notes";
    event.bundle = "com.alice.notes";
    event.target = "mail bob@example.com";
    event.point = std::vector<double>{1, 2};
    event.frame = "/Users/alice/frames/a.jpg";
    event.frame_hi = "/Users/alice/frames/a-hi.jpg";
    event.detail = {
        {"command", JSON::s("ls /Users/alice")},
        {"exit_code", JSON::n(1)},
        {"ok", JSON::b(true)},
        {"none", JSON::null()},
        {"nested", JSON::a({JSON::a({JSON::s("alice"), JSON::n(2)}), JSON::s("Smith"), JSON::b(false)})},
    };

    Event expected = event;
    expected.title = "cat ~/a";
    expected.app = "USER Notes";
    expected.target = "mail <EMAIL>";
    expected.frame = "~/frames/a.jpg";
    expected.detail["command"] = JSON::s("ls ~");
    expected.detail["nested"] = JSON::a({JSON::a({JSON::s("USER"), JSON::n(2)}), JSON::s("NAME"), JSON::b(false)});
    EXPECT_EQ(redactor.event(event), expected);

    event.bundle = "com.1password.1password";
    expected.bundle = event.bundle;
    expected.frame.reset();
    EXPECT_EQ(redactor.event(event), expected);
}

TEST_F(RedactorTest, ExcludedApplications) {
    // With eight Linux password managers and this program's window class and instance.
    EXPECT_EQ(Redactor::defaultExcluded().size(), 18u);
    EXPECT_FALSE(redactor.excluded(std::nullopt));
    EXPECT_TRUE(redactor.excluded("com.apple.keychainaccess"));
    EXPECT_TRUE(redactor.excluded("org.keepassxc.KeePassXC"));
    EXPECT_TRUE(redactor.excluded("com.revedozovez.companion"));
    EXPECT_TRUE(redactor.excluded("Vazezi Ruvuru"));
    EXPECT_TRUE(redactor.excluded("vazezi-ruvuru"));
    EXPECT_FALSE(redactor.excluded("com.example.editor"));

    ASSERT_TRUE(defaults.set("excludedApps", nlohmann::json::array({"com.example.editor"})));
    EXPECT_TRUE(redactor.excluded("com.example.editor"));  // read afresh
    EXPECT_FALSE(redactor.excluded("com.example.Editor"));
    ASSERT_TRUE(defaults.set("excludedApps", nlohmann::json::array({"com.example.editor", 3})));
    EXPECT_FALSE(redactor.excluded("com.example.editor"));  // not a list of texts
    ASSERT_TRUE(defaults.set("excludedApps", "com.example.editor"));
    EXPECT_FALSE(redactor.excluded("com.example.editor"));
}

TEST_F(RedactorTest, CopiesShareRulesAcrossThreads) {
    const Redactor copy = redactor;
    std::vector<std::thread> threads;
    std::atomic<int> wrong = 0;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            const Redactor& mine = t % 2 ? copy : redactor;
            for (int i = 0; i < 200; ++i)
                if (mine("key=" + std::to_string(i) + " /Users/alice") != "key=<REDACTED> ~") ++wrong;
        });
    }
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(wrong, 0);
}

}  // namespace
