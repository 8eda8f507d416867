// The ingester on the corpus's real logs, on the queue's thread alone and with worker threads
// making several files' lines at once. Each against the plain path: every line
// decoded by nlohmann's reader, parsed, and each event, drop and metadata entry written one by
// one with the store reading back what it merges into. Both must leave the same events (ids,
// keys, JSON, change numbers), the same session rows and the same file positions;
// every stored JSON text is also what a nlohmann tree of its values writes.
// And a Codex rollout read with restarts between the copies of its token counts.
#include "IngestRig.hpp"

#include "core/parsers/CodexParser.hpp"

#include "Corpus.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fstream>
#include <set>

namespace {

void place(const std::string& from, const std::string& to) {
    std::filesystem::create_directories(std::filesystem::path(to).parent_path());
    std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing);
}

// The corpus laid out as the agents lay out their logs under the rig's home.
void layOut(const IngestRig& rig) {
    int n = 0;
    for (const auto& log : Corpus::claudeLogs())
        place(log, rig.home + "/.claude/projects/p" + std::to_string(n++ % 3) + "/" +
                       std::filesystem::path(log).filename().string());
    for (const auto& log : Corpus::codexRollouts())
        place(log, rig.rollout(std::filesystem::path(log).filename().string()));
}

// The plain path over the same files, in the order the ingester's scan walks them.
void readPlainly(IngestRig& rig, Store& store) {
    const Redactor redact = rig.redactor();
    const ParserMaker makeParser = agentParsers(rig.parserContext(), rig.home);
    for (const auto& root : Ingest::roots(rig.paths)) {
        const std::string folder = root.ends_with("/.codex") ? root + "/sessions" : root;
        std::error_code error;
        for (std::filesystem::recursive_directory_iterator it(folder, error), done; !error && it != done; it.increment(error)) {
            const std::string path = it->path().string();
            if (!Ingest::wanted(path)) continue;
            std::ifstream file(path, std::ios::binary);
            const std::string bytes((std::istreambuf_iterator<char>(file)), {});
            const std::size_t last = bytes.rfind('\n');
            if (last == std::string::npos) continue;
            std::unique_ptr<RecordParser> parser;
            // No transaction: each write stands alone and every merge reads the row back.
            for (std::size_t from = 0; from <= last;) {
                const std::size_t end = bytes.find('\n', from);
                const auto record = decodeRecord(std::string_view(bytes).substr(from, end - from));
                from = end + 1;
                if (!record) continue;
                if (!parser) {
                    const bool codex = familyOf(path) == LogFamily::codex || record->contains("payload");
                    parser = makeParser(codex ? LogFamily::codex : LogFamily::claude, path);
                }
                const ParseOut out = parser->feed(*record);
                for (const auto& drop : out.drops) (void)store.remove(drop);
                for (const auto& event : out.events) (void)store.upsert(redact.event(event));
                for (const auto& meta : out.meta) {
                    JSONMap fields;
                    for (const auto& [key, value] : meta.fields) fields.emplace(key, redact.json(value));
                    (void)store.mergeMeta(meta.session, fields);
                }
            }
            struct stat info {};
            ASSERT_EQ(::stat(path.c_str(), &info), 0);
            (void)store.setOffset(path, last + 1, info.st_ino);
        }
    }
}

void storesWhatThePlainPathStores(std::size_t workers) {
    IngestRig rig;
    rig.workers = workers;
    rig.remake();
    layOut(rig);
    bool done = false;
    rig.ingest->rescan(std::nullopt, [&] { done = true; });
    rig.run();
    ASSERT_TRUE(done);

    FakeLog log;
    Store plain(":memory:", log, rig.clock);
    readPlainly(rig, plain);

    const auto table = [](Store& store, const char* sql) { return store.exec(sql); };
    const char* events = "SELECT id, src_key, ts, session, agent, type, json, seq FROM events ORDER BY seq";
    const auto fast = table(*rig.store, events);
    EXPECT_GT(fast.size(), 1000u);
    EXPECT_EQ(fast, table(plain, events));
    const char* sessions = "SELECT id, json FROM sessions ORDER BY id";
    EXPECT_GT(table(*rig.store, sessions).size(), 10u);
    EXPECT_EQ(table(*rig.store, sessions), table(plain, sessions));
    for (const auto& row : fast) {
        const std::string& json = *Store::textAt(row, 6);
        const auto event = Store::decode(json);
        ASSERT_TRUE(event) << json;
        EXPECT_EQ(jsonText(*event->toJson<nlohmann::json>()), json);
    }
    for (const auto& row : table(*rig.store, sessions)) {
        const std::string& json = *Store::textAt(row, 1);
        EXPECT_EQ(jsonText(*toJson<nlohmann::json>(*jsonMap(nlohmann::json::parse(json)))), json);
    }
    const char* offsets = "SELECT path, offset, inode FROM files WHERE path NOT LIKE 'codexdb%' ORDER BY path";
    EXPECT_EQ(table(*rig.store, offsets), table(plain, offsets));
}

TEST(IngestCorpus, StoresWhatThePlainPathStores) {
    if (Corpus::claudeLogs().empty() && Corpus::codexRollouts().empty())
        GTEST_SKIP() << "no logs in the corpus folder " << Corpus::root();
    for (const std::size_t workers : {0, 3}) {
        SCOPED_TRACE(std::to_string(workers) + " workers");
        storesWhatThePlainPathStores(workers);
    }
}

// Codex writes each token count twice with the same running total. Each rollout is read up to
// just after a first copy, the process restarted, and so on to its end: its usage events must
// be those of one uninterrupted read, which the parser's corpus test holds to its last total.
TEST(IngestCorpus, RestartsBetweenTheCopiesOfATokenCountStoreItOnce) {
    std::size_t allCuts = 0;
    for (const auto& rollout : Corpus::codexRollouts()) {
        SCOPED_TRACE(rollout);
        std::ifstream file(rollout, std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(file)), {});
        std::vector<std::size_t> cuts;  // just after the first copy of a count
        std::optional<nlohmann::json> lastTotal;
        std::size_t lastEnd = 0;
        for (std::size_t from = 0, end; (end = bytes.find('\n', from)) != std::string::npos; from = end + 1) {
            const auto record = decodeRecord(std::string_view(bytes).substr(from, end - from));
            if (!record || CodexParser::kind(*record) != "event_msg/token_count") continue;
            const auto info = record->at("payload").value("info", nlohmann::json());
            const auto total = info.is_object() ? info.value("total_token_usage", nlohmann::json()) : nlohmann::json();
            if (total.is_object() && total == lastTotal) cuts.push_back(lastEnd);
            lastTotal = total;
            lastEnd = end + 1;
        }
        allCuts += cuts.size();

        IngestRig whole;
        const auto name = std::filesystem::path(rollout).filename().string();
        IngestRig::write(whole.rollout(name), bytes);
        whole.now(whole.rollout(name));
        IngestRig cut;
        const auto path = cut.rollout(name);
        std::size_t from = 0;
        for (const std::size_t at : cuts) {
            IngestRig::write(path, bytes.substr(from, at - from));
            cut.now(path);
            cut.restart();
            from = at;
        }
        IngestRig::write(path, bytes.substr(from));
        cut.now(path);
        const char* usage = "SELECT id, src_key, json FROM events WHERE type='usage' ORDER BY seq";
        EXPECT_EQ(cut.store->exec(usage), whole.store->exec(usage));
    }
    if (allCuts == 0) GTEST_SKIP() << "no rollout in the corpus folder " << Corpus::root() << " repeats a count";
}

}  // namespace
