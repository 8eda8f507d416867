#include "core/panel/Model.hpp"

#include "core/panel/PanelTexts.hpp"
#include "core/panel/StatusIcon.hpp"
#include "platform/Clock.hpp"
#include "platform/process/Executor.hpp"

namespace Panel {

Model::Model(Layers layers)
    : core_(layers.core), main_(layers.main), work_(layers.work), clock_(layers.clock) {
    state_.grants = core_.grants();
    schedule();
    main_.post(guarded([this] { tick(); }));
}

Model::~Model() {
    *alive_ = false;
}

std::function<void()> Model::guarded(std::function<void()> job) {
    return [alive = alive_, job = std::move(job)] {
        if (*alive) job();
    };
}

void Model::observe(std::function<bool()> observer) {
    observers_.push_back(std::move(observer));
}

void Model::changed() {
    // By index: an observer may add another while it is told.
    std::size_t kept = 0;
    for (std::size_t i = 0; i < observers_.size(); ++i)
        if (observers_[i]()) observers_[kept++] = std::move(observers_[i]);
    observers_.resize(kept);
}

void Model::setStatusIcon(StatusIcon* icon) {
    icon_ = icon;
    iconShows_.reset();
    showIcon();
}

void Model::showIcon() {
    if (!icon_) return;
    std::pair shows{state_.working, PanelTexts::activityLine(state_.working, state_.sessionsToday)};
    if (shows == iconShows_) return;
    iconShows_ = shows;
    icon_->show(shows.first, shows.second);
}

// The timer skips a beat while a refresh runs, so refreshes never interleave.
void Model::schedule() {
    main_.postAfter(refreshSeconds, guarded([this] {
        if (!refreshing_) refresh();
        schedule();
    }));
}

void Model::tick(Done done) {
    if (done) next_.push_back(std::move(done));
    if (refreshing_) {
        again_ = true;
        return;
    }
    refresh();
}

void Model::refresh() {
    refreshing_ = true;
    again_ = false;
    current_ = std::move(next_);
    next_.clear();

    const auto pairing = core_.pairing();
    write(&State::paired, pairing.has_value());
    write(&State::joined, pairing && pairing->joined);
    // A code is dead once its phone joined or its pairing is gone; a pairing made elsewhere
    // (a tool, the command line) replaces the shown code with its own.
    if (!pairing || pairing->joined) {
        write(&State::qr, std::optional<std::string>{});
        qrKey_.clear();
    } else if (state_.qr && pairing->key != qrKey_) {
        write(&State::qr, core_.qr(pairing->key));
        qrKey_ = pairing->key;
    }
    write(&State::sync, core_.syncStatus());
    // Asked anew, off the main loop, and one question at a time: a bus that hangs neither piles
    // questions up nor holds the refresh.
    if (!askingGrants_) {
        askingGrants_ = true;
        core_.readGrants([this, alive = alive_](const Permissions::Grants& grants) {
            if (!*alive) return;
            askingGrants_ = false;
            write(&State::grants, grants);
        });
    }
    write(&State::captureStatus, core_.captureStatus());
    write(&State::driftNote, core_.driftNote());

    const Date now{clock_.nowMs()};
    work_.post([this, &core = core_, &main = main_, alive = alive_, now] {
        const PanelCore::Today today = core.today(now);
        main.post([this, alive, today] {
            if (*alive) finish(today);
        });
    });
}

void Model::finish(PanelCore::Today today) {
    write(&State::sessionsToday, today.sessions);
    write(&State::working, today.working);
    showIcon();
    refreshing_ = false;
    auto done = std::move(current_);
    current_.clear();
    if (again_ || !next_.empty()) refresh();
    for (const auto& callback : done) callback();
}

void Model::unpair(Done done) {
    core_.unpair(guarded([this, done = std::move(done)]() mutable {
        write(&State::qr, std::optional<std::string>{});
        qrKey_.clear();
        tick(std::move(done));
    }));
}

void Model::pair(Done done, std::function<void(const std::string&)> refused) {
    core_.pair(
        [this, alive = alive_, done = std::move(done)](LocalPairing pairing) mutable {
            if (!*alive) return;
            qrKey_ = pairing.key;
            write(&State::qr, core_.qr(pairing.key));
            tick(std::move(done));
        },
        [alive = alive_, refused = std::move(refused)](const std::string& why) {
            if (*alive) refused(why);
        });
}

void Model::rescan(int days) {
    if (state_.busy) return;
    write(&State::busy, true);
    core_.rescan(days, guarded([this] {
        write(&State::busy, false);
        core_.markDirty();
    }));
}

}  // namespace Panel
