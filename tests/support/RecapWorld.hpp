#pragma once
#include "kit/llm/LLMClient.hpp"
#include "kit/recap/Context.hpp"
#include "kit/redact/Redactor.hpp"
#include "kit/store/Store.hpp"
#include "kit/summary/Summarizer.hpp"
#include "kit/time/LocalCalendar.hpp"

#include "FakeClock.hpp"
#include "FakeDefaults.hpp"
#include "FakeHttp.hpp"
#include "FakeLog.hpp"
#include "FakeProcessRunner.hpp"
#include "FakeRandom.hpp"
#include "FakeSecretStore.hpp"
#include "TempDir.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sqlite3.h>

// A day recap's whole surroundings for a test: a real store in a temporary folder, a fake clock
// at 2025-10-28T11:00:00Z, Berlin in en_US, the relay set on a fake HTTP layer, scripted randoms.
struct RecapWorld {
    RecapWorld() { EXPECT_TRUE(defaults.set("llm.relay", "https://relay.test")); }

    // Queues the relay's answer holding `text`.
    void reply(const std::string& text) {
        http.queue(Http::Answer{200, nlohmann::json{{"content", {{{"type", "text"}, {"text", text}}}}}.dump()});
    }
    Date clockNow() const { return Date{clock.nowMs()}; }
    // The JSON of the summaries row under `key`, when there is one.
    std::optional<nlohmann::json> cached(const std::string& key) {
        const auto row = store.summary(key);
        if (!row) return std::nullopt;
        return nlohmann::json::parse(row->json);
    }
    // From now on every write of a summaries row fails, as a full disk would make it.
    void refuseSummaryWrites() {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(temp.file("store.sqlite").c_str(), &db), SQLITE_OK);
        for (const char* when : {"INSERT", "UPDATE"}) {
            const std::string sql = std::string("CREATE TRIGGER refuse_") + when + " BEFORE " + when +
                                    " ON summaries BEGIN SELECT RAISE(ABORT, 'refused'); END";
            EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
        }
        sqlite3_close(db);
        EXPECT_FALSE(store.setSummary("probe", "sig", "{}"));
    }
    // The body of the `index`th request sent.
    nlohmann::json sentBody(std::size_t index = 0) const { return nlohmann::json::parse(http.sent().at(index).body); }

    TempDir temp;
    FakeLog log;
    FakeClock clock{1'761'649'200'000};  // 2025-10-28T11:00:00Z
    Store store{temp.file("store.sqlite"), log, clock};
    LocalCalendar calendar{clock, "Europe/Berlin", "en_US"};
    Summarizer summarizer{store, calendar};
    FakeProcessRunner runner;
    Recap::Context context{summarizer, runner, "/home/u"};
    FakeDefaults defaults;
    Redactor redactor{"/home/u", "Ann Lee", defaults, log};
    FakeHttp http;
    FakeSecretStore secrets;
    LLMClient client{http, secrets, defaults, {}, log};
    FakeRandom random{{7}};
};
