// Secrets written in the shapes agents write, through each way a text reaches the real
// companion's store: a Claude prompt, a Claude tool's output, a Codex rollout item and a Codex
// history item. None of them is in the store's file; the words around each are stored.
#include "../core/codexdb/CodexFiles.hpp"
#include "CompanionTest.hpp"
#include "FileText.hpp"
#include "WaitUntil.hpp"
#include "kit/store/Store.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <vector>

using Json = nlohmann::json;

namespace {

// A text as an agent writes it, the secrets in it, and the pieces of it that must be stored as
// written. Every secret begins with "Plum7Rivet" and holds only letters and digits, which the
// store's JSON writes as they are, so one look at the file's bytes finds any.
struct Shape {
    std::string name;
    std::string text;
    std::vector<std::string> secrets;
    std::vector<std::string> kept;
};

const std::string secretMark = "Plum7Rivet";

const std::vector<Shape> shapes = {
    {"a test runner's banner below the value",
     "DB_PASSWORD: Plum7Rivet01\n===== test session starts =====\nplatform linux -- Python 3.12.1",
     {"Plum7Rivet01"},
     {"DB_PASSWORD: <REDACTED>\n===== test session starts =====\nplatform linux -- Python 3.12.1"}},
    {"a test run's line below the value",
     "API_TOKEN=Plum7Rivet02\n=== RUN   TestLogin\n--- PASS: TestLogin (0.01s)",
     {"Plum7Rivet02"},
     {"API_TOKEN=<REDACTED>\n=== RUN   TestLogin\n--- PASS: TestLogin (0.01s)"}},
    {"escaped JSON in a command",
     R"(curl -s https://api.example.com/login -d "{\"user\":\"bob\",\"password\":\"Plum7Rivet03\"}" -H "Accept: application/json")",
     {"Plum7Rivet03"},
     {R"(curl -s https://api.example.com/login -d "{\"user\":\"bob\",\"password\":)",
      R"( -H "Accept: application/json")"}},
    {"Go's := assignments",
     "password := \"Plum7Rivet04\"\napiToken := Plum7Rivet05\ndb, err := sql.Open(\"postgres\", dsn)",
     {"Plum7Rivet04", "Plum7Rivet05"},
     {"password :=", "\napiToken :=", "\ndb, err := sql.Open(\"postgres\", dsn)"}},
    {"PHP's and Ruby's =>",
     "$config = [\n    \"host\" => \"db.local\",\n    \"password\" => \"Plum7Rivet06\",\n    \"port\" => 5432,\n];\n"
     "headers = { :auth_token => \"Plum7Rivet07\", :accept => \"json\" }",
     {"Plum7Rivet06", "Plum7Rivet07"},
     {"$config = [\n    \"host\" => \"db.local\",\n    \"password\" =>", ",\n    \"port\" => 5432,\n];\nheaders = { :auth_token =>",
      ", :accept => \"json\" }"}},
    {"YAML block scalars",
     "auth:\n  client_secret: >-\n    Plum7Rivet08\n    Plum7Rivet09\n  redirect: /callback\n"
     "db:\n  password: |\n    Plum7Rivet10\n  port: 5432",
     {"Plum7Rivet08", "Plum7Rivet09", "Plum7Rivet10"},
     {"auth:\n  client_secret:", "\n  redirect: /callback\ndb:\n  password:", "\n  port: 5432"}},
    {"Kubernetes names and values",
     "env:\n  - name: DB_PASSWORD\n    value: \"Plum7Rivet11\"\n  - name: API_TOKEN\n    value: Plum7Rivet12\n"
     "  - name: LOG_LEVEL\n    value: debug",
     {"Plum7Rivet11", "Plum7Rivet12"},
     {"env:\n  - name: DB_PASSWORD\n    value:", "\n  - name: API_TOKEN\n    value:",
      "\n  - name: LOG_LEVEL\n    value: debug"}},
    {"a table's column headed by a label",
     "| user | password |\n|---|---|\n| bob | Plum7Rivet13 |\n| eve | Plum7Rivet14 |",
     {"Plum7Rivet13", "Plum7Rivet14"},
     {"| user | password |\n|---|---|\n| bob |", "\n| eve |"}},
    {"a list below a label",
     "Tokens:\n1. Plum7Rivet15\n2) Plum7Rivet16\n   - Plum7Rivet17\n# staging\n3. Plum7Rivet18\n\nThen restart the server.",
     {"Plum7Rivet15", "Plum7Rivet16", "Plum7Rivet17", "Plum7Rivet18"},
     {"Tokens:", "\nThen restart the server."}},
    {"a fenced block after a label",
     "Here is the api key:\n```\nPlum7Rivet19\n```\nUse it for the staging deploy.",
     {"Plum7Rivet19"},
     {"Here is the api key:", "\nUse it for the staging deploy."}},
    {"a list after a sentence that ends in a label word",
     "Fixed the token:\n- refresh now works\n- expiry is checked",
     {},
     {"Fixed the token:\n- refresh now works\n- expiry is checked"}},
    {"steps after a sentence that ends in a label word",
     "To reset your password:\n- open settings\n- choose Reset",
     {},
     {"To reset your password:\n- open settings\n- choose Reset"}},
    {"a comment before a list's first item",
     "tokens:\n  # production\n  - Plum7Rivet20\n  - Plum7Rivet21\nport: 5432",
     {"Plum7Rivet20", "Plum7Rivet21"},
     {"tokens:\n  # production\n  -", "\nport: 5432"}},
    {"a marked label below a label",
     "Credentials:\n**Password:** Plum7Rivet22\ntoken: \n<strong>passwd:</strong> Plum7Rivet23\nDone.",
     {"Plum7Rivet22", "Plum7Rivet23"},
     {"Credentials:\n**Password:**", "\ntoken: \n<strong>passwd:</strong>", "\nDone."}},
    {"a name's value that is a block scalar",
     "env:\n  - name: DB_PASSWORD\n    value: |\n      Plum7Rivet24\n  - name: LOG_LEVEL\n    value: debug",
     {"Plum7Rivet24"},
     {"env:\n  - name: DB_PASSWORD\n    value: |\n", "\n  - name: LOG_LEVEL\n    value: debug"}},
    {"a chain after the label",
     "password: Plum7Rivet25 : rotated monthly\nAPI_TOKEN=Plum7Rivet26 = old\nkey: password => \"Plum7Rivet27\"\n"
     "secret: token := \"Plum7Rivet28\"\nend",
     {"Plum7Rivet25", "Plum7Rivet26", "Plum7Rivet27", "Plum7Rivet28"},
     {"password:", " monthly\nAPI_TOKEN=", "\nkey:", "\nsecret:", "\nend"}},
    {"a fence in a quote below a label",
     "Password:\n> ```\n> Plum7Rivet29\n> ```\nKeep it safe.",
     {"Plum7Rivet29"},
     {"Password:\n> ```\n", "\n> ```\nKeep it safe."}},
    {"an authorization header of any scheme",
     "curl -H 'Authorization: Bot Plum7Rivet30' https://discord.com/api\nAuthorization: SSWS Plum7Rivet31\nHost: x",
     {"Plum7Rivet30", "Plum7Rivet31"},
     {"curl -H 'Authorization: ", "' https://discord.com/api\nAuthorization: ", "\nHost: x"}},
};

// The shortest cut of the carriers: a tool's output keeps its last 400 characters.
constexpr std::size_t shortestCut = 400;

class RedactionEndToEndTest : public CompanionTest {
protected:
    // One way a text reaches the store: the event it becomes (in `session`, its ref
    // `refBeforeRow` and the row's number) and the detail that holds the text.
    struct Carrier {
        std::string name;
        std::string session;
        std::string refBeforeRow;
        std::string field;
    };

    void writeClaude() {
        const auto record = [&](const std::string& type, const std::string& uuid, Json message, Json extra = Json::object()) {
            Json line = {{"type", type}, {"sessionId", "claude"}, {"uuid", uuid}, {"timestamp", nowText()},
                         {"cwd", "/work/proj"}, {"message", std::move(message)}};
            line.update(extra);
            append(transcript("claude"), line.dump());
        };
        for (std::size_t row = 0; row < shapes.size(); ++row) {
            const std::string n = std::to_string(row), text = shapes[row].text;
            append(transcript("claude"), claudePrompt("claude", "p" + n, text));
            record("assistant", "a" + n,
                   {{"id", "m" + n}, {"role", "assistant"}, {"model", "claude-sonnet-4"},
                    {"content", {{{"type", "tool_use"}, {"id", "tool" + n}, {"name", "Bash"},
                                  {"input", {{"command", "cat notes-" + n + ".txt"}}}}}}});
            record("user", "r" + n,
                   {{"role", "user"},
                    {"content", {{{"type", "tool_result"}, {"tool_use_id", "tool" + n}, {"content", text}, {"is_error", false}}}}},
                   {{"toolUseResult", {{"stdout", text}, {"stderr", ""}, {"interrupted", false}}}});
        }
    }

    void writeRollout() {
        const std::string rollout = home.file(".codex/sessions/2026/12/16/rollout-2026-12-16T09-00-00-rollout.jsonl");
        append(rollout, Json{{"timestamp", nowText()}, {"type", "session_meta"},
                             {"payload", {{"id", "rollout"}, {"cwd", "/work/proj"}, {"cli_version", "0.9"}}}}
                            .dump());
        for (std::size_t row = 0; row < shapes.size(); ++row)
            append(rollout, Json{{"timestamp", nowText()}, {"type", "event_msg"},
                                 {"payload", {{"type", "item_completed"},
                                              {"item", {{"type", "UserMessage"}, {"id", "u" + std::to_string(row)},
                                                        {"content", {{{"text", shapes[row].text}}}}}}}}}
                                .dump());
    }

    void writeHistory(CodexFiles& files) {
        files.thread({.id = "history", .updatedMs = clock.nowMs()});
        for (std::size_t row = 0; row < shapes.size(); ++row)
            files.item({"history", std::int64_t(row) + 1,
                        Json{{"id", "m" + std::to_string(row)}, {"type", "agentMessage"}, {"text", shapes[row].text}}.dump(),
                        clock.nowMs()});
    }

    std::optional<std::string> stored(const Carrier& carrier, std::size_t row) {
        for (const Event& event : store().events(carrier.session))
            if (event.src.ref == carrier.refBeforeRow + std::to_string(row)) return textAt(event.detail, carrier.field);
        return std::nullopt;
    }

    const std::vector<Carrier> carriers = {
        {"a Claude prompt", "claude", "prompt:p", "text"},
        {"a Claude tool's output", "claude", "tool", "stdout_tail"},
        {"a Codex rollout item", "rollout", "prompt:u", "text"},
        {"a Codex history item", "history", "msg:m", "text"},
    };
};

TEST_F(RedactionEndToEndTest, NoCarrierStoresASecretAndEachKeepsTheWordsAroundIt) {
    for (const Shape& shape : shapes) ASSERT_LT(shape.text.size(), shortestCut) << shape.name;
    start();
    writeClaude();
    writeRollout();
    CodexFiles history(home.file(".codex"));
    writeHistory(history);

    for (const Carrier& carrier : carriers)
        ASSERT_TRUE(waitUntil([&] {
            for (std::size_t row = 0; row < shapes.size(); ++row)
                if (!stored(carrier, row)) return false;
            return true;
        })) << carrier.name;

    for (const Carrier& carrier : carriers)
        for (std::size_t row = 0; row < shapes.size(); ++row) {
            const Shape& shape = shapes[row];
            SCOPED_TRACE(carrier.name + ", " + shape.name);
            const std::string text = *stored(carrier, row);
            for (const std::string& secret : shape.secrets)
                EXPECT_EQ(text.find(secret), std::string::npos) << secret << " kept in:\n" << text;
            for (const std::string& words : shape.kept)
                EXPECT_NE(text.find(words), std::string::npos) << "lost:\n" << words << "\nfrom:\n" << text;
        }

    // The write-ahead log before the main file: a checkpoint between the two reads moves pages
    // from the first into the second, never the other way.
    const std::string file = paths().supportDir() + "/quobel.sqlite";
    const std::string bytes = fileText(file + "-wal").value_or("") + fileText(file).value_or("");
    ASSERT_NE(bytes.find("cat notes-0.txt"), std::string::npos) << "the store's file holds no text as written";
    for (const Shape& shape : shapes)
        for (const std::string& secret : shape.secrets)
            EXPECT_EQ(bytes.find(secret), std::string::npos) << shape.name << ": " << secret << " is in the store's file";
    EXPECT_EQ(bytes.find(secretMark), std::string::npos) << "a piece of a secret is in the store's file";
}

}  // namespace
