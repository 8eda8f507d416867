#include "LabelShapes.hpp"

namespace {

// A text that stays as it is.
ShapeCase same(std::string text) { return {text, text}; }

}  // namespace

const std::vector<Shape>& labelShapes() {
    static const std::vector<Shape> shapes = {
        {"assignment on a line",
         {
             // The line after the value is never a name of it.
             {"DB_PASSWORD: S3cr3tP4ss\n===== test session starts =====", "DB_PASSWORD: <REDACTED>\n===== test session starts ====="},
             {"API_TOKEN=ghx8Kq2LmN4\n=== RUN   TestLogin", "API_TOKEN=<REDACTED>\n=== RUN   TestLogin"},
             {"api_key: sk9abc123XYZ\n:wq", "api_key: <REDACTED>\n:wq"},
             {"token: abc123\n\n\n  : x", "token: <REDACTED>\n\n\n  : x"},
             // Other operators.
             {"then password := \"X1\" again", "then password := <REDACTED> again"},
             {"apiToken := X1;", "apiToken := <REDACTED>;"},
             {R"($opts = ["password" => "X1", "user" => "bob"];)", R"($opts = ["password" => <REDACTED>, "user" => "bob"];)"},
             {R"(login(:auth_token => "X1", :user => "bob"))", R"(login(:auth_token => <REDACTED>, :user => "bob"))"},
             // A value in marks of emphasis, of several words.
             {"**password**: **hunter two X** and then", "**password**: <REDACTED> and then"},
             {"_token_: _two words_ end", "_token_: <REDACTED> end"},
             // A quoted value takes the rest of its run; a quoted name keeps its link.
             {"token: 'x'y end", "token: <REDACTED> end"},
             {R"(password: "db_pass": "x" end)", R"(password: <REDACTED> end)"},
             // A value below a label that ends its line.
             {"password:\n\n  S3cr3t more", "password:\n\n  <REDACTED> more"},
             {"password:\n\nS3cr3t more", "password:\n\n<REDACTED> more"},
             {"api_key\n= X1 more", "api_key\n= <REDACTED> more"},
             same("The key point: we ship on Monday"),
             same("Use the **token** when asked: yes"),
             same("a => b and c := d"),
             same("token: |"),
             same("**Note**: **bold** words"),
         }},
        {"member of escaped JSON",
         {
             {R"(curl -d "{\"user\":\"bob\",\"password\":\"X1\"}" https://h)",
              R"(curl -d "{\"user\":\"bob\",\"password\":<REDACTED>}" https://h)"},
             {R"({"config": "{\"api_key\": \"X1\"}"})", R"({"config": "{\"api_key\": <REDACTED>}"})"},
             {R"({"c": "{\"token\": \"a\\\"b\", \"n\": 1}"})", R"({"c": "{\"token\": <REDACTED>, \"n\": 1}"})"},
             {R"(\"secret\": 12345, \"n\": 2)", R"(\"secret\": <REDACTED>, \"n\": 2)"},
             same(R"({\"user\":\"bob\",\"mode\":\"fast\"})"),
             same(R"(the \"key\" is \"under the mat\")"),
         }},
        {"name then value",
         {
             {"env:\n- name: DB_PASSWORD\n  value: hunter2\n- name: LOG_LEVEL\n  value: debug",
              "env:\n- name: DB_PASSWORD\n  value: <REDACTED>\n- name: LOG_LEVEL\n  value: debug"},
             {"- name: API_TOKEN\n  value: \"gh x\"\n", "- name: API_TOKEN\n  value: <REDACTED>\n"},
             {"- name: DB_PASSWORD\nvalue: hunter two", "- name: DB_PASSWORD\nvalue: <REDACTED>"},
             {R"({"name": "DB_PASSWORD", "value": "x y"})", R"({"name": "DB_PASSWORD", "value": <REDACTED>})"},
             same("- name: LOG_LEVEL\n  value: debug"),
             same("- name: LOG_LEVEL\nvalue: debug"),
             // As pretty-printed JSON prints them, with a blank line or a comment between, the value first.
             {"{\n  \"name\": \"DB_PASSWORD\",\n  \"value\": \"Zr8pQ3xY\"\n}", "{\n  \"name\": \"DB_PASSWORD\",\n  \"value\": <REDACTED>\n}"},
             {"- name: DB_PASSWORD\n\n  value: Zr8pQ3xY", "- name: DB_PASSWORD\n\n  value: <REDACTED>"},
             {"- name: DB_PASSWORD\n  # rotated monthly\n  value: Zr8pQ3xY", "- name: DB_PASSWORD\n  # rotated monthly\n  value: <REDACTED>"},
             {"- value: Zr8pQ3xY\n  name: API_TOKEN\n- value: debug\n  name: LOG_LEVEL",
              "- value: <REDACTED>\n  name: API_TOKEN\n- value: debug\n  name: LOG_LEVEL"},
             same("- value: 3\n  name: replicas"),
         }},
        {"list below a label",
         {
             {"Tokens:\n1. ghx1\n2) ghx2\nDone.", "Tokens:\n1. <REDACTED>\n2) <REDACTED>\nDone."},
             {"tokens:\n  - A1\n    - B1\n  - C1\nnext: x", "tokens:\n  - <REDACTED>\n    - <REDACTED>\n  - <REDACTED>\nnext: x"},
             {"**API tokens:**\n- A1\n  second line of A1\n# staging\n-\n- C1\n\nThe end",
              "**API tokens:**\n- <REDACTED>\n  <REDACTED>\n# staging\n-\n- <REDACTED>\n\nThe end"},
             {"secrets:\n  - db_pass: X1\n  - api: Y1", "secrets:\n  - db_pass: <REDACTED>\n  - api: <REDACTED>"},
             {"Password:\n\n* \"one\nof two lines\" here\n* B1", "Password:\n\n* <REDACTED>\n* <REDACTED>"},
             same("Fixed the token:\n- refresh now works\n- expiry is checked"),
             same("To reset your password:\n- open settings"),
             same("My tokens:\n- none yet"),
             same("- A\n- B"),
             same("Notes:\n- the key is in the vault"),
         }},
        {"block below a label",
         {
             {"db:\n  password: |\n    line one\n    line two\n  user: bob", "db:\n  password: |\n    <REDACTED>\n  user: bob"},
             {"client_secret: >-\n  abc\n\n  def\nnext: x", "client_secret: >-\n  <REDACTED>\nnext: x"},
             {"- password: |+ # kept\n    s3\nend", "- password: |+ # kept\n    <REDACTED>\nend"},
             same("description: |\n  a token is a word\nnext"),
             same("token: |\nnot indented"),
         }},
        {"fenced block below a label",
         {
             {"password:\n```\nhunter2\n```\nThen run it.", "password:\n```\n<REDACTED>\n```\nThen run it."},
             {"Here is the api key:\n\n```text\nsk 123\nsk 456\n```\nKeep it safe.",
              "Here is the api key:\n\n```text\n<REDACTED>\n```\nKeep it safe."},
             {"**Access token:**\n~~~\nabc\n~~~", "**Access token:**\n~~~\n<REDACTED>\n~~~"},
             {"password:\n```\nhunter2\n", "password:\n```\n<REDACTED>\n"},
             same("Fixed the token:\n```\nrefresh()\n```"),
             same("Here is how to store the token:\n```\nsave(t)\n```"),
             same("To reset your password:\n```\nreset --all\n```"),
             same("```\npassword:\n```\nnot a block\n```"),
         }},
        {"table cell or column",
         {
             {"| 1 | password | X1 | ok |", "| 1 | password | <REDACTED> | ok |"},
             {"| \"api_key\" | X1 |", "| \"api_key\" | <REDACTED> |"},
             {"| API key | X1 |\n| Access token | Y1 |", "| API key | <REDACTED> |\n| Access token | <REDACTED> |"},
             {"| password | A1 | token | B1 |", "| password | <REDACTED> | token | <REDACTED> |"},
             {"| user | password |\n|---|---|\n| bob | X1 |\n| amy |  |", "| user | password |\n|---|---|\n| bob | <REDACTED> |\n| amy |  |"},
             same("| Key | Action |\n|---|---|\n| Ctrl+C | Copy |"),
             same("| the token | X |"),
             same("| tokens used | 1234 |"),
             same("| password | X |\n|---|---|"),
         }},
        {"rules that read the same text",
         {
             // A comment before a list's first item is no value of its label.
             {"tokens:\n  # production\n  - Zr8pQ3xY\n  - Kw2mN7vT", "tokens:\n  # production\n  - <REDACTED>\n  - <REDACTED>"},
             {"Tokens:\n# prod\n\n# staging\n- Zr8pQ3xY\nDone.", "Tokens:\n# prod\n\n# staging\n- <REDACTED>\nDone."},
             // A marked label below a label is a label, whose value goes.
             {"Credentials:\n**Password:** Zr8pQ3xY", "Credentials:\n**Password:** <REDACTED>"},
             {"token: \n<strong>passwd:</strong> Zr8pQ3xY", "token: \n<strong>passwd:</strong> <REDACTED>"},
             // A name's value that is a block scalar is the block.
             {"- name: DB_PASSWORD\n  value: |\n    Zr8pQ3xY\n- name: LOG_LEVEL\n  value: debug",
              "- name: DB_PASSWORD\n  value: |\n    <REDACTED>\n- name: LOG_LEVEL\n  value: debug"},
             {"- name: DB_PASSWORD\n  value: >-\n    Zr8pQ3xY\n    Kw2mN7vT\nnext: x", "- name: DB_PASSWORD\n  value: >-\n    <REDACTED>\nnext: x"},
             // Every link of a chain after the label may be the secret: all go.
             {"password: Zr8pQ3xY : rotated monthly", "password: <REDACTED> monthly"},
             {"API_TOKEN=Zr8pQ3xY = old", "API_TOKEN=<REDACTED>"},
             {"key: password => \"Zr8pQ3xY\"", "key: <REDACTED>"},
             {"secret: token := \"Zr8pQ3xY\"", "secret: <REDACTED>"},
             {"password: db_pass = Zr8pQ3xY, user = bob", "password: <REDACTED>, user = bob"},
             // A fence in a quote below a label.
             {"Password:\n> ```\n> Zr8pQ3xY\n> ```\nDone.", "Password:\n> ```\n<REDACTED>\n> ```\nDone."},
             // A header's value is its scheme and its credential, whatever the scheme.
             {"Authorization: Bot Zr8pQ3xY", "Authorization: <REDACTED>"},
             {"curl -H 'Authorization: SSWS Zr8pQ3xY' https://x", "curl -H 'Authorization: <REDACTED>' https://x"},
             {"proxy-authorization: Apikey Zr8pQ3xY\r\nHost: x", "proxy-authorization: <REDACTED>\r\nHost: x"},
             {"Authorization: Bearer abcdefghijklmnop", "Authorization: <REDACTED>"},
             // A token that is a label's value is the vendor's.
             {"api_key: sk-ant-api03-abcdefghijkl", "api_key: <SECRET>"},
             same("tokens:\n  # none yet\nnext: x"),
             same("- name: LOG_LEVEL\n  value: |\n    debug"),
             same("Note:\n> ```\n> make test\n> ```"),
             same("The ratio is a : b = 2"),
         }},
        {"the same cut or whole, and twice",
         {
             // A fence the home folder's "~" makes.
             {"password:\n/Users/alice~~\nZr8pQ3xY\n\nKw2mN7vT\n~~~\nDone.", "password:\n~~~\n<REDACTED>\n~~~\nDone."},
             // A list item's continuation that opens a quote.
             {"Tokens:\n- first\n  'abc\ndefZr8pQ3xY'\nclosing words", "Tokens:\n- <REDACTED>\n  <REDACTED>\nclosing words"},
             // A random name after the label.
             {"password: aB3dE5gH7jK9mN1pQ3sT5vW7yZ9bC1dF2gH4 = x1", "password: <REDACTED>"},
         }},
        {"ordinary text that holds a label word",
         {
             // Counts of tokens.
             same("max_tokens: 4096\nmax_tokens=4096, token_count: 12"),
             same("{\"input_tokens\": 6582, \"cache_read_input_tokens\": 0, \"output_tokens\": \"12\"}"),
             {"max_tokens: many", "max_tokens: <REDACTED>"},
             // An object or array that the line opens is no value; its members are judged on their own.
             same("\"total_token_usage\": {\n  \"input_tokens\": 10\n}"),
             {"\"api_keys\": [\n  \"Zr8pQ3xY\"\n], \"token\": \"Kw2mN7vT\"", "\"api_keys\": [\n  \"Zr8pQ3xY\"\n], \"token\": <REDACTED>"},
             // References to a secret kept elsewhere stay whole, or go whole.
             same("password: ${DB_PASSWORD}\napi_key = os.environ[\"API_KEY\"]\ntoken := os.Getenv(\"TOKEN\")"),
             same("secret = os.environ.get(\"SECRET\", \"\"), key: process.env.KEY"),
             {"api_key: <your key here>", "api_key: <REDACTED>"},
             {"Authorization: Bearer $TOKEN", "Authorization: <REDACTED>"},
             // Words that hold a label word and are none.
             same("keyboard: us\nkeyword: select\nmonkey: 3\nturkey: roast\nhotkey: ctrl+k"),
             same("tokenizer: cl100k\nprimary_key: id\nforeign_key: user_id\nkeydown: handler"),
             same("| Action | Hotkey |\n|---|---|\n| Copy | Ctrl+C |"),
             {"db_monkey_password: Zr8pQ3xY", "db_monkey_password: <REDACTED>"},
         }},
        {"names and options that hold a password",
         {
             {"export DB_PASS=Zr8pQ3xY\nADMIN_PW=Kw2mN7vT", "export DB_PASS=<REDACTED>\nADMIN_PW=<REDACTED>"},
             {"GPG_PASSPHRASE=\"Zr8pQ3xY\"\n+DB_PASS=Kw2mN7vT", "GPG_PASSPHRASE=<REDACTED>\n+DB_PASS=<REDACTED>"},
             {"smtp:\n  host: mail\n  pass: Zr8pQ3xY", "smtp:\n  host: mail\n  pass: <REDACTED>"},
             {"{\"auths\": {\"ghcr.io\": {\"auth\": \"Zr8pQ3xY\"}}}", "{\"auths\": {\"ghcr.io\": {\"auth\": <REDACTED>}}}"},
             {"_auth = Zr8pQ3xY\n/report?format=csv&auth=Kw2mN7vT", "_auth = <REDACTED>\n/report?format=csv&auth=<REDACTED>"},
             {"os.environ[\"DB_PASSWORD\"] = \"Zr8pQ3xY\"", "os.environ[\"DB_PASSWORD\"] = <REDACTED>"},
             {"config['api_key'] = 'Zr8pQ3xY'", "config['api_key'] = <REDACTED>"},
             {"os.Setenv(\"API_TOKEN\", \"Zr8pQ3xY\")", "os.Setenv(\"API_TOKEN\", <REDACTED>)"},
             {"define('DB_PASSWORD', 'Zr8pQ3xY');", "define('DB_PASSWORD', <REDACTED>);"},
             {"os.environ.setdefault(\"DJANGO_SECRET_KEY\", \"Zr8pQ3xY\")", "os.environ.setdefault(\"DJANGO_SECRET_KEY\", <REDACTED>)"},
             {"<password>Zr8pQ3xY</password>", "<password><REDACTED></password>"},
             // (An attribute named "key" is a label of its own: its value goes too.)
             {"<add key=\"StripeApiKey\" value=\"Zr8pQ3xY\"/>", "<add key=<REDACTED> value=<REDACTED>/>"},
             {"<property name=\"password\" value=\"Zr8pQ3xY\"/>", "<property name=\"password\" value=<REDACTED>/>"},
             {"machine api.example.com login bob password Zr8pQ3xY", "machine api.example.com login bob password <REDACTED>"},
             same("bypass: true\ncompass: north\nauthor: Ann\noauth_url: https://x/auth"),
             same("auth_method: oauth\npassage: 3"),
             same("auth:\n  type: basic\n  realm: x"),
             same("The machine learning password policy is strict."),
             same("os.environ[\"API_KEY\"] = token\nname=\"password\" type=\"text\""),
         }},
        {"name made a token that looks random",
         {
             {"abc123XYZ789secretsecretbasicAlice:", "<SECRET>:"},
             {"by Alice: done", "by USER: done"},
         }},
    };
    return shapes;
}
