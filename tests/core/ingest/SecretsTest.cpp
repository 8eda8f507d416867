#include "IngestRig.hpp"

#include <gtest/gtest.h>

#include <random>

// Sample secrets of every shape the redactor knows, written into prompts, answers, tool inputs
// and outputs of real transcripts and rollouts, many of them right across the point where a
// text is cut to its length: no 8-character piece of any of them may reach the store.
namespace {

using Json = nlohmann::json;

constexpr std::string_view upper = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";
constexpr std::string_view lower = "abcdefghijklmnopqrstuvwxyz";
constexpr std::string_view digits = "0123456789";

struct Sample {
    std::string name;
    std::string text;                  // as an agent would write it
    std::vector<std::string> secrets;  // the parts of it that must not be stored
};

class Samples {
public:
    std::vector<Sample> all() {
        const std::string alnum = std::string(upper) + std::string(lower) + std::string(digits);
        const std::string word = alnum + "_-";
        const std::string b64 = alnum + "+/";
        std::vector<Sample> samples;
        const auto plain = [&](std::string name, std::string before, std::string secret, std::string after = "") {
            samples.push_back({std::move(name), before + secret + after, {secret}});
        };
        const std::vector<std::string> pem = {pick(b64, 64), pick(b64, 64), pick(b64, 40) + "=="};
        samples.push_back({"private key",
                           "-----BEGIN RSA PRIVATE KEY-----\n" + pem[0] + "\n" + pem[1] + "\n" + pem[2] +
                               "\n-----END RSA PRIVATE KEY-----",
                           pem});
        plain("base64 data", "data:image/png;base64,", pick(b64, 240));
        plain("anthropic key", "sk-ant-api03-", pick(word, 60));
        plain("stripe key", "sk_live_", pick(alnum, 24));
        plain("openai key", "sk-proj-", pick(word, 40));
        plain("github token", "ghp_", pick(alnum, 36));
        plain("github fine-grained token", "github_pat_", pick(alnum + "_", 60));
        plain("aws key id", "AKIA", pick(std::string(upper) + std::string(digits), 16));
        plain("slack token", "xoxb-", pick(alnum + "-", 40));
        plain("google key", "AIza", pick(word, 35));
        plain("gitlab token", "glpat-", pick(word, 20));
        plain("npm token", "npm_", pick(alnum, 36));
        plain("hugging face token", "hf_", pick(alnum, 34));
        plain("webhook secret", "whsec_", pick(alnum, 32));
        plain("digitalocean token", "dop_v1_", pick("0123456789abcdef", 64));
        const std::string sendgrid[] = {pick(word, 22), pick(word, 43)};
        samples.push_back({"sendgrid key", "SG." + sendgrid[0] + "." + sendgrid[1], {sendgrid[0], sendgrid[1]}});
        const std::string jwt[] = {pick(word, 30), pick(word, 40), pick(word, 43)};
        samples.push_back({"json web token", "eyJ" + jwt[0] + "." + jwt[1] + "." + jwt[2], {jwt[0], jwt[1], jwt[2]}});
        plain("bearer credential", "curl -H 'Authorization: Bearer ", pick(alnum + "._~+/", 40), "' https://api");
        plain("url credentials", "git clone https://deploy:", pick(alnum, 16), "@git.example.com/repo.git");
        plain("assignment", "DB_PASSWORD=", pick(alnum, 16), " ./run");
        plain("json member", R"({"api_key": ")", pick(alnum, 20), R"(", "n": 1})");
        plain("label before a spaced assignment", "the password: db_pass = ", pick(alnum, 12));
        plain("command-line option", "deploy --token ", pick(alnum, 20), " --fast");
        plain("e-mail address", "write to ops.", pick(lower, 10), "@example.com today");
        plain("random token", "token value ", randomLooking(alnum, 40, false), " here");
        plain("cloud secret key", "cloud secret ", randomLooking(b64, 40, true), " saved");
        return samples;
    }

private:
    std::string pick(std::string_view alphabet, std::size_t length) {
        std::uniform_int_distribution<std::size_t> index(0, alphabet.size() - 1);
        std::string text;
        for (std::size_t i = 0; i < length; ++i) text += alphabet[index(random_)];
        return text;
    }
    // Random characters with a digit (and, for a key holding "/", one in the middle), as the
    // generators of such keys give almost always.
    std::string randomLooking(std::string_view alphabet, std::size_t length, bool slash) {
        std::string text;
        do {
            text = pick(alphabet, length);
            if (slash) text[length / 2] = '/';
        } while (text.find_first_of(digits) == std::string::npos);
        return text;
    }

    std::mt19937 random_{17};
};

// A text of `length` characters of plain words, ending in a letter.
std::string filler(std::size_t length) {
    std::string text;
    while (text.size() < length) text += "lorem ipsum dolor ";
    text.resize(length);
    if (!text.empty()) text.back() = 'x';
    return text;
}

// The sample placed so that the middle of its first secret falls on character `cut` of the
// result (`fromEnd`: `cut` characters before its end), as a text cut at that length would.
std::string across(const Sample& sample, std::size_t cut, bool fromEnd = false) {
    const std::size_t middle = sample.text.find(sample.secrets[0]) + sample.secrets[0].size() / 2;
    if (fromEnd) {
        const std::size_t after = sample.text.size() - middle;
        return "start " + sample.text + " " + filler(cut > after ? cut - after : 1);
    }
    return filler(cut > middle + 1 ? cut - middle - 1 : 1) + " " + sample.text;
}

std::string claudeLines(const Sample& sample, int n) {
    const std::string id = std::to_string(n);
    const auto record = [&](const std::string& type, Json content, Json more = Json::object()) {
        Json line = {{"type", type}, {"sessionId", "s"}, {"timestamp", "2026-01-01T00:00:00.000Z"},
                     {"uuid", type + id}, {"message", {{"role", type}, {"content", std::move(content)}}}};
        line.update(more);
        return line.dump() + "\n";
    };
    const std::string command = "echo " + across(sample, 2000);
    return record("user", across(sample, 2000)) +
           record("assistant", Json::array({{{"type", "text"}, {"text", across(sample, 600)}},
                                            {{"type", "tool_use"}, {"id", "b" + id}, {"name", "Bash"},
                                             {"input", {{"command", "echo " + across(sample, 80)}}}},
                                            {{"type", "tool_use"}, {"id", "c" + id}, {"name", "Bash"},
                                             {"input", {{"command", command}}}}})) +
           record("user", Json::array({{{"type", "tool_result"}, {"tool_use_id", "b" + id},
                                        {"content", across(sample, 400, true)}}})) +
           record("user", Json::array({{{"type", "tool_result"}, {"tool_use_id", "c" + id}, {"is_error", true},
                                        {"content", across(sample, 300)}}}),
                  {{"toolUseResult", {{"stdout", across(sample, 400, true)}, {"stderr", sample.text}}}});
}

std::string codexLines(const Sample& sample, int n) {
    const std::string id = std::to_string(n);
    const auto record = [](const std::string& type, Json payload) {
        return Json{{"timestamp", "2026-01-01T00:00:00.000Z"}, {"type", type}, {"payload", std::move(payload)}}.dump() +
               "\n";
    };
    const auto item = [&](Json it) { return record("event_msg", {{"type", "item_completed"}, {"item", std::move(it)}}); };
    const Json output = {{"exit_code", 1}, {"output", across(sample, 400, true)}};
    return item({{"type", "UserMessage"}, {"id", "u" + id}, {"content", {{{"text", across(sample, 2000)}}}}}) +
           item({{"type", "AgentMessage"}, {"id", "a" + id}, {"content", {{{"text", across(sample, 600)}}}}}) +
           item({{"type", "CommandExecution"}, {"id", "x" + id}, {"command", {"bash", "-lc", across(sample, 2000)}},
                 {"stdout", across(sample, 400, true)}, {"stderr", across(sample, 400, true)}, {"exit_code", 1}}) +
           record("response_item", {{"type", "custom_tool_call"}, {"call_id", "e" + id}, {"name", "exec"},
                                    {"input", "exec_command({cmd: " + Json(across(sample, 80)).dump() + "})"}}) +
           record("response_item", {{"type", "custom_tool_call_output"}, {"call_id", "e" + id},
                                    {"output", {{{"text", "Wall time 1 seconds"}}, {{"text", output.dump()}}}}}) +
           record("response_item", {{"type", "custom_tool_call"}, {"call_id", "f" + id}, {"name", "other"},
                                    {"input", across(sample, 300)}}) +
           record("response_item", {{"type", "function_call_output"}, {"call_id", "g" + id},
                                    {"output", "error: " + across(sample, 300)}}) +
           record("event_msg", {{"type", "task_complete"}, {"turn_id", "t" + id},
                                {"last_agent_message", across(sample, 300)}});
}

}  // namespace

TEST(Secrets, NoPieceOfAnySampleSecretIsStored) {
    IngestRig rig;
    const std::vector<Sample> samples = Samples().all();
    std::string claude;
    std::string codex = R"({"type":"session_meta","payload":{"id":"c","cwd":"/w"}})" "\n";
    for (std::size_t i = 0; i < samples.size(); ++i) {
        claude += claudeLines(samples[i], int(i));
        codex += codexLines(samples[i], int(i));
    }
    IngestRig::write(rig.claudeLog(), claude);
    IngestRig::write(rig.rollout(), codex);
    rig.now(rig.claudeLog());
    rig.now(rig.rollout());

    std::string stored;
    for (const std::string session : {"s", "c"}) {
        const auto events = rig.store->events(session);
        EXPECT_GE(events.size(), samples.size() * 4) << session;
        for (const auto& event : events) stored += event.toJson<Json>()->dump() + "\n";
    }
    for (const auto& sample : samples)
        for (const auto& secret : sample.secrets)
            for (std::size_t at = 0; at + 8 <= secret.size(); ++at) {
                const std::string piece = secret.substr(at, 8);
                const auto found = stored.find(piece);
                if (found == std::string::npos) continue;
                ADD_FAILURE() << sample.name << ": \"" << piece << "\" stored in ..."
                              << stored.substr(found < 60 ? 0 : found - 60, 140) << "...";
                break;
            }
}
