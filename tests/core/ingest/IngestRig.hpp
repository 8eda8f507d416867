#pragma once
#include "core/ingest/Ingest.hpp"
#include "core/parsers/AppNames.hpp"
#include "kit/store/Store.hpp"
#include "platform/files/Paths.hpp"

#include "FakeApplications.hpp"
#include "FakeClock.hpp"
#include "FakeCodexHistory.hpp"
#include "FakeDefaults.hpp"
#include "FakeFileEventStream.hpp"
#include "FakeLog.hpp"
#include "ManualExecutor.hpp"
#include "TempDir.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

// The real parsers, each record shown to `before` first (which may throw, abort or stop).
class Hooked final : public RecordParser {
public:
    using Hook = std::function<void(const nlohmann::json&)>;
    Hooked(std::unique_ptr<RecordParser> real, Hook before) : real_(std::move(real)), before_(std::move(before)) {}
    ParseOut feed(const nlohmann::json& record) override {
        before_(record);
        return real_->feed(record);
    }
    static ParserMaker maker(ParserMaker real, Hook before) {
        return [real, before](LogFamily family, const std::string& path) {
            return std::make_unique<Hooked>(real(family, path), before);
        };
    }

private:
    std::unique_ptr<RecordParser> real_;
    Hook before_;
};

// An ingester over a temporary home folder with a real store and parsers, and fakes of the
// stream, the Codex database reader, the clock and the queue. `remake` starts a new process
// on the same store and files.
struct IngestRig {
    explicit IngestRig(std::string storeFile = "", Log* log = nullptr)
        : storePath(storeFile.empty() ? dir.file("store.sqlite") : storeFile),
          home(dir.path() + "/home"),
          paths(Paths::fromEnvironment({{"HOME", home}})),
          logTo(log ? *log : fakeLog),
          store(std::make_unique<Store>(storePath, logTo, clock)) {
        remake();
    }

    // A new ingester on the same store, as after a restart; `parsers` replaces the real ones.
    void remake(ParserMaker parsers = {}) {
        ingest.reset();
        auto fakeStream = std::make_unique<FakeFileEventStream>();
        auto fakeCodex = std::make_unique<FakeCodexHistory>();
        stream = fakeStream.get();
        codex = fakeCodex.get();
        if (!parsers) parsers = agentParsers(parserContext(), home);
        ingest = std::make_unique<Ingest>(Ingest::Layers{*store, redactor(), queue, clock,
                                                         logTo, std::move(fakeStream), std::move(fakeCodex),
                                                         std::move(parsers), Ingest::roots(paths), crashMark(),
                                                         workers});
        ingest->onChange = [this] { ++changes; };
    }

    // A new process: a new connection to the store file and a new ingester.
    void restart() {
        ingest.reset();
        store = std::make_unique<Store>(storePath, logTo, clock);
        remake();
    }

    Redactor redactor() { return Redactor(home, "", defaults, logTo); }
    ClaudeParser::Context parserContext() { return {home, dir.path() + "/frames", appNames, redactor()}; }
    // The real parsers behind a hook.
    void hook(Hooked::Hook before) {
        remake(Hooked::maker(agentParsers(parserContext(), home), std::move(before)));
    }

    // The mark a run that died of a fault leaves; `faulted` leaves it as such a run would, naming
    // what its thread held (nothing: the fault came elsewhere).
    std::string crashMark() const { return dir.file("crashed"); }
    void faulted(const std::string& note = "") const { write(crashMark(), note); }

    std::string claudeLog(const std::string& name = "s.jsonl") const { return home + "/.claude/projects/p/" + name; }
    std::string codexRoot() const { return home + "/.codex"; }
    std::string rollout(const std::string& name = "rollout-1.jsonl") const {
        return codexRoot() + "/sessions/2025/01/01/" + name;
    }

    static void write(const std::string& path, const std::string& bytes, bool append = true) {
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        std::ofstream(path, append ? std::ios::app | std::ios::binary : std::ios::trunc | std::ios::binary) << bytes;
    }
    // Sets the file's modification time to `secondsAgo` before the fake clock's now.
    void age(const std::string& path, double secondsAgo) const {
        const int64_t ms = clock.nowMs() - int64_t(secondsAgo * 1000);
        timespec times[2] = {{ms / 1000, (ms % 1000) * 1'000'000}, {ms / 1000, (ms % 1000) * 1'000'000}};
        ::utimensat(AT_FDCWD, path.c_str(), times, 0);
    }
    // A Claude Code transcript holding `bytes`, last modified `secondsAgo`.
    std::string agedLog(const std::string& name, const std::string& bytes, double secondsAgo) const {
        const auto path = claudeLog(name);
        write(path, bytes);
        age(path, secondsAgo);
        return path;
    }

    // Makes the Claude Code and Codex roots, starts and lets the first scan run.
    void started() {
        std::filesystem::create_directories(home + "/.claude/projects");
        std::filesystem::create_directories(codexRoot());
        ingest->start();
        run();
    }
    void run() { queue.runAll(); }
    void now(const std::string& path) {
        ingest->ingestNow(path);
        run();
    }
    std::optional<Store::FilePosition> offset(const std::string& path) { return store->offset(path); }
    Health::Counts health() {
        Health::Counts taken;
        ingest->takeHealth([&](Health::Counts counts) { taken = std::move(counts); });
        run();
        ingest->addHealth(taken);
        run();
        return taken;
    }

    TempDir dir;
    std::string storePath;
    std::string home;
    Paths paths;
    FakeClock clock;
    ManualExecutor queue{&clock};
    FakeLog fakeLog;
    Log& logTo;
    FakeDefaults defaults;
    FakeApplications applications;
    AppNames appNames{applications};
    std::unique_ptr<Store> store;
    FakeFileEventStream* stream = nullptr;
    FakeCodexHistory* codex = nullptr;
    std::unique_ptr<Ingest> ingest;
    std::size_t workers = 0;  // of the next `remake`
    int changes = 0;
};

// A Claude Code prompt record, which makes one event.
inline std::string prompt(const std::string& id, const std::string& words = "hello") {
    return R"({"type":"user","sessionId":"s","timestamp":"2025-01-01T00:00:00.000Z","uuid":")" + id +
           R"(","message":{"role":"user","content":")" + words + "\"}}\n";
}

// A Codex token count with its running total of input tokens and the last turn's part of it.
inline std::string tokenCount(int second, int total, int last) {
    return R"({"timestamp":"2025-01-01T00:00:0)" + std::to_string(second) +
           R"(.000Z","type":"event_msg","payload":{"type":"token_count","info":{"total_token_usage":)" +
           R"({"input_tokens":)" + std::to_string(total) + R"(},"last_token_usage":{"input_tokens":)" +
           std::to_string(last) + "}}}}\n";
}

// The input tokens of each usage event stored for the session, in order.
inline std::vector<double> usageIn(Store& store, const std::string& session) {
    std::vector<double> in;
    for (const auto& event : store.events(session))
        if (event.type == "usage") in.push_back(numberAt(event.detail, "in").value_or(-1));
    return in;
}
