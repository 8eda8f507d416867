// Completed turns: a turn-end event for each one not read completed yet, and the turn cursors.
#include "core/codexdb/CodexDB.hpp"
#include "core/codexdb/CodexDBPass.hpp"

#include "kit/time/Time.hpp"

#include <algorithm>
#include <limits>
#include <sstream>

using namespace CodexPass;

std::set<std::int64_t> CodexPass::openTurns(const std::string& text) {
    std::set<std::int64_t> ordinals;
    std::istringstream in(text);
    for (std::int64_t ordinal = 0; in >> ordinal;) ordinals.insert(ordinal);
    return ordinals;
}

std::string CodexPass::openTurnsText(const std::set<std::int64_t>& ordinals) {
    std::string text;
    for (const std::int64_t ordinal : ordinals) text += (text.empty() ? "" : " ") + std::to_string(ordinal);
    return text.empty() ? "-" : text;
}

CodexDB::Step CodexDB::readTurns(Pass& pass) {
    if (pass.turnsRead) return Step::more;
    ById<std::vector<std::int64_t>> ordinals;
    ById<std::vector<PastTurn>> past;
    const int code = statements_(
        pass.history.get(), "SELECT thread_id, rollout_ordinal, turn_id, status='completed' FROM thread_turns", {},
        [&](const Row& row) {
            const auto id = textAt(row, 0);
            const auto ordinal = integerAt(row, 1);
            if (!id || !ordinal || (!pass.threads.contains(*id) && !pass.itemCursors.contains(*id))) return;
            const auto cursor = pass.turnCursors.find(*id);
            if (cursor == pass.turnCursors.end() || *ordinal > std::int64_t(cursor->second.offset)) {
                auto thread = ordinals.find(*id);
                if (thread == ordinals.end()) thread = ordinals.emplace(std::string(*id), std::vector<std::int64_t>{}).first;
                thread->second.push_back(*ordinal);
            } else if (const auto turn = textAt(row, 2); turn && cursor->second.fingerprint.empty()) {
                past[cursor->first].push_back({*ordinal, std::string(*turn), integerAt(row, 3) == 1});
            }
        });
    if (code) return failed(pass, kHistory, code);
    for (auto& [id, thread] : ordinals) std::sort(thread.begin(), thread.end());
    pass.turnOrdinals = std::move(ordinals);
    pass.pastTurns = std::move(past);
    pass.turnsRead = true;
    return Step::more;
}

CodexDB::Step CodexDB::readTurnsAgain(Pass& pass, const std::string& id) {
    const auto cursor = pass.turnCursors.find(id);
    const auto fresh = rows(pass.history.get(),
                            "SELECT rollout_ordinal FROM thread_turns WHERE thread_id=? AND rollout_ordinal>? "
                            "ORDER BY rollout_ordinal",
                            {id, std::int64_t(cursor == pass.turnCursors.end() ? 0 : cursor->second.offset)});
    if (!fresh.complete()) return failed(pass, kHistory, fresh.code);
    std::vector<std::int64_t>& ordinals = pass.turnOrdinals[id];
    ordinals.clear();
    for (const auto& row : fresh.rows)
        if (auto ordinal = integerAt(row, 0)) ordinals.push_back(*ordinal);
    return Step::more;
}

CodexDB::Step CodexDB::earlierTurnCursor(Pass& pass, Batch& batch) {
    if (pass.waiting.empty() || !pass.turnPage) {
        pass.waiting.clear();
        pass.phase = Pass::Phase::turns;
        pass.rows.clear();
        pass.nextRow = 0;
        pass.after = 0;
        return Step::more;
    }
    if (const Step read = readTurns(pass); read != Step::more) return read;
    Thread& thread = this->thread(pass, batch, pass.waiting.back());
    const std::string& id = pass.threads.find(pass.waiting.back())->first;
    pass.waiting.pop_back();
    // Its turn ends that were lost: a turn still running when the cursor passed it, and ended
    // since. One whose items were not stored either lies in history marked as read unread.
    // Written even with none open, so that this is worked out once.
    static const std::vector<PastTurn> none;
    const auto past = pass.pastTurns.find(id);
    for (const PastTurn& turn : past == pass.pastTurns.end() ? none : past->second)
        if (!turn.completed ||
            (!stored("codex-jsonl|" + thread.session + "|turn:" + turn.id) &&
             !store_.exec("SELECT 1 FROM events WHERE session=? AND json_extract(json, '$.turn')=? LIMIT 1",
                          {thread.session, turn.id})
                  .empty()))
            thread.openTurns.insert(turn.ordinal);
    if (!thread.turnsMoved) batch.moved.emplace_back(&id, &thread);
    thread.turnsMoved = true;
    return Step::more;
}

CodexDB::Step CodexDB::turnRow(Pass& pass, Batch& batch) {
    const Step got = pass.turnPage ? page(pass, *pass.turnPage, {pass.after, kPageRows}) : Step::done;
    if (got != Step::more) {
        if (got != Step::done) return got;
        pass.waiting = std::move(pass.skipped);
        pass.phase = Pass::Phase::skipped;
        return Step::more;
    }
    const Row& row = pass.rows[pass.nextRow++];
    pass.after = integerAt(row, 0).value_or(pass.after);
    const auto id = textAt(row, 1);
    // Only threads with items or a thread row are read; the first-seen ones are all met by now.
    if (!id || (!pass.threads.contains(*id) && !pass.itemCursors.contains(*id))) return Step::more;
    Thread& thread = this->thread(pass, batch, *id);
    const auto turn = textAt(row, 2);
    const auto completed = integerAt(row, 3);
    const auto ordinal = integerAt(row, 5);
    constexpr auto kMaxSeconds = std::numeric_limits<std::int64_t>::max() / 1000;
    // Sub-agent threads make no turn ends.
    if (thread.parent || !turn || !completed || !ordinal || *completed > kMaxSeconds || *completed < -kMaxSeconds)
        return Step::more;
    if (!thread.openTurns.erase(*ordinal)) {
        if (*ordinal <= std::int64_t(thread.turns)) return Step::more;  // read before
        // The turns the cursor passes over stay open until read completed: one may complete
        // after this one, or its row come after this one's. A turn's row is written when it
        // begins, so the earlier turns' rows are all there once this one's is.
        if (const Step read = readTurns(pass); read != Step::more) return read;
        auto known = pass.turnOrdinals.find(*id);
        // A turn begun after the turns were read: so may the turns before it have been.
        if (known == pass.turnOrdinals.end() ||
            !std::binary_search(known->second.begin(), known->second.end(), *ordinal)) {
            if (const Step read = readTurnsAgain(pass, std::string(*id)); read != Step::more) return read;
            known = pass.turnOrdinals.find(*id);
        }
        const std::vector<std::int64_t>& ordinals = known->second;
        for (auto at = std::upper_bound(ordinals.begin(), ordinals.end(), std::int64_t(thread.turns));
             at != ordinals.end() && *at < *ordinal; ++at)
            thread.openTurns.insert(*at);
        thread.turns = std::uint64_t(*ordinal);
    }
    if (thread.skipped) return Step::more;
    if (!thread.turnsMoved) batch.moved.emplace_back(&pass.threads.find(*id)->first, &thread);
    thread.turnsMoved = true;
    Event end(Time::string(Date{*completed * 1000}), thread.agent, thread.session, "session", "ok", std::nullopt,
              Src{"codex-jsonl", "turn:" + std::string(*turn)});
    end.turn = turn;
    end.detail["op"] = JSON::s("turn_end");
    if (auto duration = integerAt(row, 4)) end.detail["duration_ms"] = JSON::n(double(*duration));
    // Carries no log text: stored as it is.
    batch.events.push_back(Store::ready(std::move(end)));
    batch.news = true;
    return Step::more;
}

