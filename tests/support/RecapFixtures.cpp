#include "RecapFixtures.hpp"

#include "kit/summary/CommandText.hpp"

#include <atomic>

namespace Fixture {

namespace {

std::string next(const char* prefix) {
    static std::atomic<int> counter{0};
    return prefix + std::to_string(++counter);
}

}  // namespace

Event event(EventSpec spec) {
    Event e(spec.ts, spec.agent, spec.session, spec.type, spec.status, std::nullopt, Src{"test", next("r")});
    e.id = spec.id.empty() ? next("e") : spec.id;
    e.detail = std::move(spec.detail);
    e.parent = std::move(spec.parent);
    e.app = std::move(spec.app);
    e.bundle = std::move(spec.bundle);
    e.target = std::move(spec.target);
    e.frame = std::move(spec.frame);
    return e;
}

Event terminal(const std::string& command, const std::string& output, const std::string& status,
               const std::string& ts, const std::string& session) {
    return event({.type = "terminal",
                  .ts = ts,
                  .session = session,
                  .status = status,
                  .detail = {{"command", JSON::s(command)}, {"stdout_tail", JSON::s(output)}}});
}

CommandCard card(CardSpec spec) {
    CommandCard c;
    c.id = spec.id.empty() ? next("c") : spec.id;
    c.ts = spec.ts;
    c.category = spec.category.empty() ? commandCategory(spec.command) : spec.category;
    c.full = spec.full.empty() ? spec.command : spec.full;
    c.command = spec.command;
    c.status = spec.status;
    c.output = spec.output;
    c.repeats = spec.repeats;
    return c;
}

SessionSummary summary(SummarySpec spec) {
    SessionSummary s;
    s.id = spec.session + "@" + spec.start;
    s.session = spec.session;
    s.agent = spec.agent;
    s.title = spec.title;
    s.cwd_label = spec.cwd_label;
    s.start = spec.start;
    s.end = spec.end;
    s.counts = spec.counts;
    s.cost_usd = spec.cost_usd;
    s.cost_estimated = spec.cost_estimated;
    s.cards = std::move(spec.cards);
    return s;
}

}  // namespace Fixture
