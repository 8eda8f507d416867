#include "kit/summary/Summarizer.hpp"

#include "kit/store/Store.hpp"
#include "kit/text/Clip.hpp"
#include "kit/time/LocalCalendar.hpp"

#include <algorithm>
#include <cmath>

namespace {

constexpr int64_t kSegmentGapMs = 1'800'000;
constexpr int64_t kRunningMs = 600'000;
constexpr std::size_t kTitleChars = 70;

double numberOr0(const JSONMap& map, const char* key) { return numberAt(map, key).value_or(0); }

// Truncated toward zero and held inside 64 bits; not-a-number counts as 0.
int64_t clampedWhole(double value) {
    if (std::isnan(value)) return 0;
    if (value >= 9223372036854775808.0) return INT64_MAX;
    if (value <= -9223372036854775808.0) return INT64_MIN;
    return int64_t(value);
}

// The segments of `count` events in time order, as [begin, end) index ranges; `at(i)` gives
// the i-th. One starts at the first event and at each one that starts more than the gap after
// the previous event's start or end.
template <class At>
std::vector<std::pair<std::size_t, std::size_t>> segmentRanges(std::size_t count, At at) {
    std::vector<std::pair<std::size_t, std::size_t>> ranges;
    std::optional<Date> reached;
    for (std::size_t i = 0; i < count; ++i) {
        const Event& event = at(i);
        const Date start = event.start();
        if (!reached || start.ms - reached->ms > kSegmentGapMs) ranges.emplace_back(i, i);
        reached = std::max(start, event.end().value_or(start));
        ranges.back().second = i + 1;
    }
    return ranges;
}

std::string titleOf(const std::vector<Event>& events, const JSONMap& meta) {
    for (const char* key : {"title", "ai_title", "agent_name"})
        if (auto title = textAt(meta, key)) return *title;
    auto prompt = std::find_if(events.begin(), events.end(),
                               [](const Event& e) { return e.type == "prompt" && !e.parent; });
    if (prompt == events.end()) return "Untitled session";
    auto text = textAt(prompt->detail, "text");
    if (!text) return "Untitled session";
    std::replace(text->begin(), text->end(), '\n', ' ');
    return clip(*text, kTitleChars);
}

std::string agentOf(const std::vector<Event>& events, const JSONMap& meta) {
    for (const auto& event : events)
        if (event.agent != "unknown") return event.agent;
    return textAt(meta, "agent").value_or("unknown");
}

bool isRunning(const std::vector<Event>& events, Date now) {
    bool anyRunning = std::any_of(events.begin(), events.end(),
                                  [](const Event& e) { return e.status == "running"; });
    auto last = Time::parse(events.back().ts);
    return anyRunning && last && now.ms - last->ms < kRunningMs;
}

// The name with the highest count; the first in name order on a tie.
std::optional<std::string> mostFrequent(const std::map<std::string, int64_t>& counts) {
    auto best = std::max_element(counts.begin(), counts.end(),
                                 [](const auto& a, const auto& b) { return a.second < b.second; });
    return best == counts.end() ? std::nullopt : std::optional(best->first);
}

void applyCachedWords(SessionSummary& summary, const Summarizer::LLMOut& words) {
    summary.line = words.line;
    summary.llm = true;
    summary.replies = words.replies;
    if (!words.cards) return;
    for (auto& card : summary.cards) {
        auto it = words.cards->find(card.id);
        if (it != words.cards->end()) card.output = it->second;
    }
}

}  // namespace

const std::map<std::string, Summarizer::Price, std::less<>> Summarizer::prices = {
    {"gpt-6.1-sol", {2.00, 0.10, 10.00}},
    {"gpt-5", {1.25, 0.125, 10.00}},
    {"gpt-5-codex", {1.25, 0.125, 10.00}},
    {"gpt-5-mini", {0.25, 0.025, 2.00}},
};

Summarizer::Summarizer(Store& store, const LocalCalendar& calendar, ParentLookup parents)
    : store_(store), calendar_(calendar), parents_(std::move(parents)) {}

std::vector<std::vector<Event>> Summarizer::split(std::vector<Event> events) {
    std::vector<std::vector<Event>> segments;
    for (const auto& [begin, end] : segmentRanges(events.size(), [&](std::size_t i) -> const Event& { return events[i]; }))
        segments.emplace_back(std::make_move_iterator(events.begin() + begin), std::make_move_iterator(events.begin() + end));
    return segments;
}

SessionSummary Summarizer::summarize(const std::string& session, const std::vector<Event>& events,
                                     const JSONMap& meta, Date now) {
    SessionSummary summary;
    summary.session = session;
    summary.start = events.front().ts;
    summary.id = session + "@" + summary.start;
    summary.agent = agentOf(events, meta);
    summary.title = titleOf(events, meta);
    summary.cwd_label = textAt(meta, "cwd_label");
    for (const auto& event : events) {
        summary.end = std::max(summary.end, event.end_ts.value_or(event.ts));
        if (!event.detail.contains("actions")) summary.counts[event.type] += 1;
        if (event.status == "error" && event.type != "message") summary.failures += 1;
    }
    if (auto cost = meta.find("cost_usd"); cost != meta.end()) summary.cost_usd = cost->second.number();
    summary.cards = commandCards(events);
    summary.line = ruleLine(summary.counts, summary.cards, events);
    summary.running = isRunning(events, now);
    return summary;
}

void Summarizer::addUsage(SessionSummary& summary, const std::vector<Event>& usage) {
    if (usage.empty()) return;
    double in = 0, out = 0, cache = 0;
    std::map<std::string, int64_t> models, efforts;
    for (const auto& event : usage) {
        in += numberOr0(event.detail, "in");
        out += numberOr0(event.detail, "out");
        cache += numberOr0(event.detail, "cache");
        if (auto model = textAt(event.detail, "model")) models[*model] += 1;
        if (auto effort = textAt(event.detail, "effort")) efforts[*effort] += 1;
    }
    summary.tokens_in = clampedWhole(in);
    summary.tokens_out = clampedWhole(out);
    summary.tokens_cache = clampedWhole(cache);
    summary.model = mostFrequent(models);
    summary.effort = mostFrequent(efforts);
    if (!models.empty()) summary.models = std::move(models);
    if (!efforts.empty()) summary.efforts = std::move(efforts);
    if (summary.cost_usd) return;  // the agent's own figure is never replaced
    if (auto estimate = estimateCost(usage)) {
        summary.cost_usd = estimate;
        summary.cost_estimated = true;
    }
}

std::optional<double> Summarizer::estimateCost(const std::vector<Event>& usage) {
    double total = 0;
    for (const auto& event : usage) {
        auto model = textAt(event.detail, "model");
        auto price = model ? prices.find(*model) : prices.end();
        if (price == prices.end()) return std::nullopt;
        const Price& p = price->second;
        total += (p.input * numberOr0(event.detail, "in") + p.cached * numberOr0(event.detail, "cache") +
                  p.output * numberOr0(event.detail, "out")) /
                 1'000'000;
    }
    if (!std::isfinite(total)) return std::nullopt;
    return total;
}

Summarizer::Day Summarizer::day(Date date) const {
    auto window = calendar_.dayWindow(date);
    std::vector<Event> events = store_.events(window.from, window.to);
    // Each session's events by position, sessions in the order they first appear: every event
    // is moved once, from the store's list into its segment.
    std::vector<std::string> order;
    std::map<std::string, std::vector<std::size_t>> bySession;
    for (std::size_t i = 0; i < events.size(); ++i) {
        auto& group = bySession[events[i].session];
        if (group.empty()) order.push_back(events[i].session);
        group.push_back(i);
    }

    Day result;
    Date now = calendar_.now();
    for (const auto& session : order) {
        JSONMap meta = store_.meta(session);
        const std::vector<std::size_t>& positions = bySession[session];
        const auto eventAt = [&](std::size_t i) -> Event& { return events[positions[i]]; };
        for (const auto& [begin, end] : segmentRanges(positions.size(), eventAt)) {
            std::size_t usageCount = 0;
            for (std::size_t k = begin; k < end; ++k) usageCount += eventAt(k).type == "usage";
            std::vector<Event> work, usage;
            work.reserve(end - begin - usageCount);
            usage.reserve(usageCount);
            for (std::size_t k = begin; k < end; ++k) {
                Event& event = eventAt(k);
                (event.type == "usage" ? usage : work).push_back(std::move(event));
            }
            if (work.empty()) continue;
            SessionSummary summary = summarize(session, work, meta, now);
            summary.parent = textAt(meta, "parent");
            if (!summary.parent && parents_)
                summary.parent = parents_(session, summary.title, store_.transcriptPath(session));
            addUsage(summary, usage);
            if (auto cached = store_.summary(summary.id))
                if (auto words = LLMOut::fromText(cached->json)) applyCachedWords(summary, *words);
            result.events[summary.id] = std::move(work);
            result.blocks.push_back(std::move(summary));
        }
    }
    std::stable_sort(result.blocks.begin(), result.blocks.end(),
                     [](const SessionSummary& a, const SessionSummary& b) { return a.start > b.start; });
    return result;
}
