// A phone's full first sync: 100,000 sealed items from a file store, through the TLS WebSocket
// server, into the Python phone's socket. Reports items per second.
#include "core/crypto/Crypto.hpp"
#include "core/link/Link.hpp"
#include "kit/store/Store.hpp"
#include "kit/text/Text.hpp"
#include "platform/Clock.hpp"
#include "platform/Log.hpp"
#include "platform/files/AtomicFile.hpp"
#include "platform/files/SecretStore.hpp"
#include "platform/process/SpawnProcessRunner.hpp"

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <map>

namespace {

constexpr int itemCount = 100'000;
constexpr std::size_t itemSize = 300;  // about one compressed, sealed event

class QuietLog final : public Log {
public:
    void write(std::string_view) override {}
};

class MemorySecrets final : public SecretStore {
public:
    std::optional<std::string> read(const std::string& account) const override {
        auto found = items_.find(account);
        return found == items_.end() ? std::nullopt : std::optional(found->second);
    }
    bool write(const std::string& account, const std::string& data) override {
        items_[account] = data;
        return true;
    }
    bool remove(const std::string& account) override {
        items_.erase(account);
        return true;
    }

private:
    std::map<std::string, std::string> items_;
};

// Rows with their sequence numbers given outright: outboxPut finds each next number with a
// max(seq) over the whole table, which would make filling 100,000 rows take minutes.
void fill(Store& store) {
    const bool filled = store.transaction([&] {
        for (int i = 1; i <= itemCount; ++i) {
            const std::string sealed = Crypto::random(itemSize);
            store.exec("INSERT INTO outbox(name,type,b,seq) VALUES(?,?,?,?)",
                       {"event|" + std::to_string(i), std::string("Item"), Store::Bytes(sealed.begin(), sealed.end()),
                        std::int64_t(i)});
        }
    });
    if (!filled) std::abort();
}

void BM_FirstSync(benchmark::State& state) {
    std::string folder = (std::filesystem::temp_directory_path() / "revedozovez-bench-XXXXXX").string();
    if (!::mkdtemp(folder.data())) return state.SkipWithError("no temporary folder");
    QuietLog log;
    SystemClock clock;
    MemorySecrets secrets;
    SpawnProcessRunner runner;
    {
        Store store(folder + "/bench.sqlite", log, clock);
        fill(store);
        Link link(store, 0, {runner, secrets, log, folder, folder});
        link.start();
        if (link.error()) return state.SkipWithError(link.error()->c_str());
        const auto key = SymmetricKey::random();
        link.setKey(key);
        const std::string payloadFile = folder + "/payload.json";
        if (!writeFileAtomically(payloadFile, link.qr(Text::base64(key.bytes())).value_or(""), 0600))
            return state.SkipWithError("cannot write the payload");

        const std::string phone = std::string(REVEDOZOVEZ_PHONE) + "/phone.py";
        for (auto _ : state) {
            auto result = runner.run("/usr/bin/python3", {phone, "sync", "@" + payloadFile, "--host", "127.0.0.1", "--summary"});
            auto summary = nlohmann::json::parse(result.out, nullptr, false);
            if (!result.ok || summary.is_discarded() || summary.value("items", 0) != itemCount) {
                state.SkipWithError(("sync failed: " + result.out).c_str());
                break;
            }
        }
        state.counters["items/s"] = benchmark::Counter(double(itemCount), benchmark::Counter::kIsIterationInvariantRate);
    }
    std::filesystem::remove_all(folder);
}

}  // namespace

BENCHMARK(BM_FirstSync)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
