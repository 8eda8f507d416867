#include "core/lid/Lid.hpp"

#include "kit/json/JsonAccess.hpp"
#include "kit/store/Store.hpp"
#include "kit/text/Clip.hpp"
#include "kit/text/Text.hpp"
#include "kit/time/Time.hpp"
#include "platform/Clock.hpp"
#include "platform/Log.hpp"
#include "platform/dbus/DisplayAwake.hpp"
#include "platform/dbus/Power.hpp"
#include "platform/files/AtomicFile.hpp"
#include "platform/files/PowerSupplies.hpp"
#include "platform/process/Executor.hpp"
#include "platform/x11/DisplayPower.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <limits>

namespace {

const char* const who = "Vazezi Ruvuru";
const char* const lockedKinds = "sleep:handle-lid-switch:idle";
const char* const setupNote = "Couldn't turn sleep off: set up keep awake first.";

// `kind` is one of the ":"-joined kinds of an inhibitor.
bool covers(const std::string& what, std::string_view kind) {
    std::string_view rest = what;
    while (true) {
        const auto colon = rest.find(':');
        if (rest.substr(0, colon) == kind) return true;
        if (colon == std::string_view::npos) return false;
        rest.remove_prefix(colon + 1);
    }
}

bool keepsAwake(const Power::Inhibitor& lock) {
    return lock.mode == "block" && (covers(lock.what, "sleep") || covers(lock.what, "handle-lid-switch"));
}

KeepAwake::SetUp setUpOf(const Power::Permission& answer) {
    return {answer.allowed, answer.allowed ? "" : answer.unknownBecause};
}

// Signal 0 to 0 or -1 reaches a process group and succeeds, so only a real process id counts.
bool running(std::int64_t pid) {
    if (pid <= 0 || pid > std::numeric_limits<std::int32_t>::max()) return false;
    return ::kill(pid_t(pid), 0) == 0 || errno == EPERM;
}

}  // namespace

Lid::Lid(LidLayers layers)
    : layers_(std::move(layers)),
      brightnessFile_((std::filesystem::path(layers_.marker).parent_path() / brightnessName).string()) {
    layers_.queue.post(life_.guard([this] { begin(); }));
}

Lid::~Lid() { life_.end(); }

// The readings at creation make no event; the power layer posts sleep and wake to the queue.
void Lid::begin() {
    recover();
    loadBrightness();
    const auto closed = layers_.power.lidClosed();
    lidClosed_ = closed.value_or(false);
    if (closed == false) restore();
    locked_ = layers_.power.locked();
    displayAsleep_ = layers_.displayPower.asleep();
    layers_.power.onSleep(life_.guard([this](bool sleeping) { emit(sleeping ? "sleep" : "wake"); }));
    schedulePoll();
    answerSetUp();
}

KeepAwake::SetUp Lid::setUpState() {
    std::lock_guard guard(shown_);
    whenSetUpKnown({});
    return setUp_;
}

void Lid::askSetUp(std::function<void(SetUp)> done) {
    std::lock_guard guard(shown_);
    whenSetUpKnown([this, done = std::move(done)](const Power::Permission& answer) {
        if (done) layers_.main.post([done, setUp = setUpOf(answer)] { done(setUp); });
    });
}

std::optional<Date> Lid::until() const {
    std::lock_guard guard(shown_);
    return until_;
}

std::string Lid::note() const {
    std::lock_guard guard(shown_);
    return note_;
}

void Lid::whenSetUpKnown(std::function<void(const Power::Permission&)> then) {
    if (then) waiting_.push_back(std::move(then));
    if (questionWaits_) return;
    questionWaits_ = true;
    layers_.queue.post(life_.guard([this] { answerSetUp(); }));
}

// An answer the system gave before a change (the user's set-up elsewhere) is no answer for
// who asked after it: the waiters are taken before the system is asked.
void Lid::answerSetUp() {
    std::vector<std::function<void(const Power::Permission&)>> waiting;
    {
        std::lock_guard guard(shown_);
        questionWaits_ = false;
        waiting.swap(waiting_);
    }
    const Power::Permission answer = askSystem();
    for (auto& then : waiting) then(answer);
}

Power::Permission Lid::askSystem() {
    Power::Permission answer = layers_.power.mayInhibit();
    std::lock_guard guard(shown_);
    setUp_ = setUpOf(answer);
    return answer;
}

// The user's answer says whether it worked only once the system agrees.
void Lid::installSudoers(std::function<void(bool installed)> done) {
    layers_.power.askToInhibit(life_.guard([this, done = std::move(done)](bool allowed) {
        // Asked again after a no too, so that one the system could not give says why.
        const bool installed = askSystem().allowed == true && allowed;
        if (done) layers_.main.post([done, installed] { done(installed); });
    }));
}

// Starts that wait together share one question; a start while a session runs has nothing to ask.
void Lid::start(double hours, std::function<void(Started)> done) {
    std::lock_guard guard(shown_);
    if (until_) {
        if (done) layers_.main.post([done, started = Started{true, until_, note_}] { done(started); });
        return;
    }
    ++startsWaiting_;
    whenSetUpKnown([this, hours, done = std::move(done)](const Power::Permission& setUp) {
        const Started started = startNow(hours, setUp);
        {
            std::lock_guard counting(shown_);
            --startsWaiting_;
        }
        if (done) layers_.main.post([done, started] { done(started); });
    });
}

// With no session and none about to start there is nothing to wait for on the queue.
void Lid::stop(const std::string& why, std::function<void()> done) {
    std::lock_guard guard(shown_);
    if (!until_ && startsWaiting_ == 0) {
        if (done) layers_.main.post(std::move(done));
        return;
    }
    layers_.queue.post(life_.guard([this, why, done = std::move(done)] {
        stopNow(why);
        if (done) layers_.main.post(done);
    }));
}

KeepAwake::Started Lid::outcome(std::optional<bool> setUp) const {
    std::lock_guard guard(shown_);
    return {setUp, until_, note_};
}

KeepAwake::Started Lid::startNow(double hours, const Power::Permission& setUp) {
    if (until_) return outcome(true);
    const auto refused = [&](std::string why) {
        setNote(std::move(why));
        changed();
        return outcome(setUp.allowed);
    };
    if (!setUp.allowed) return refused("Couldn't turn sleep off: " + setUp.unknownBecause + ".");
    if (!*setUp.allowed) return refused(setupNote);
    if (auto why = refuse(layers_.supplies.battery(), layers_.supplies.tooHot())) return refused(*why);
    prior_ = sleepDisabled();
    UniqueFd lock = takeLock();
    if (!lock) return refused(setupNote);
    lock_ = std::move(lock);
    // Computer use needs a live screen; without one the session still keeps agents running.
    displayHeld_ =
        layers_.display.hold(who, "Lid session: display awake (dark) so computer use keeps working");
    // Bounded so that no number of hours can overflow the end time; zero or less (and what is
    // not a number) still ends at the first check.
    hours = std::isnan(hours) ? 0.0 : std::clamp(hours, -maxHours, maxHours);
    {
        std::lock_guard guard(shown_);
        until_ = Date{layers_.clock.nowMs() + std::llround(hours * 3'600'000.0)};
    }
    if (!writeFileAtomically(layers_.marker, markerText(layers_.pid, prior_), 0600))
        layers_.log.write("RevedOzovez: cannot write the lid session marker " + layers_.marker);
    setNote(prior_ ? "Sleep was already off (another keep-awake app?). It stays off after this session." : "");
    emit("session_start", {{"hours", JSON::n(hours)}});
    if (lidClosed_) dim();
    scheduleCheck(++session_);
    changed();
    return outcome(true);
}

void Lid::stopNow(const std::string& why) {
    if (!until_) return;
    ++session_;
    if (displayHeld_) layers_.display.release();
    displayHeld_ = false;
    restore();
    // Closing the descriptor is what lets the computer sleep again; someone else's lock, when
    // there was one, stays as it was.
    lock_.reset();
    if (std::remove(layers_.marker.c_str()) != 0 && errno != ENOENT)
        layers_.log.write("RevedOzovez: cannot remove the lid session marker " + layers_.marker + ": " +
                          std::strerror(errno));
    {
        std::lock_guard guard(shown_);
        until_.reset();
    }
    setNote(why == "stopped" ? "" : "Lid session ended: " + why + ".");
    emit("session_end", {{"why", JSON::s(why)}});
    changed();
}

std::string Lid::title(std::string_view kind, bool sessionOn) {
    if (kind == "sleep") return "Computer went to sleep: agents paused";
    if (kind == "wake") return "Computer woke up";
    if (kind == "display_sleep") return sessionOn ? "Display slept: computer use stops until it wakes" : "Display slept";
    if (kind == "display_wake") return "Display woke";
    if (kind == "lock") return "Screen locked: computer use stops";
    if (kind == "unlock") return "Screen unlocked";
    if (kind == "lid_close") return sessionOn ? "Lid closed: lid session keeps agents running" : "Lid closed";
    if (kind == "lid_open") return "Lid opened";
    if (kind == "session_start") return "Lid session started";
    if (kind == "session_end") return "Lid session ended";
    return std::string(kind);
}

std::optional<std::string> Lid::refuse(std::optional<int> battery, bool tooHot) {
    if (battery && *battery < batteryFloor) return "battery below " + std::to_string(batteryFloor) + "%";
    if (tooHot) return "the computer is too hot";
    return std::nullopt;
}

std::string Lid::markerText(pid_t pid, bool prior) {
    return "{\"pid\": " + std::to_string(pid) + ", \"prior\": " + (prior ? "1" : "0") + "}";
}

// The lock of a crashed run went with its process; only its marker is left to remove.
void Lid::recover() {
    // An unreadable marker (not a regular file, or far larger than one we write) is left too.
    const auto text = readRegularFile(layers_.marker, markerBytes, layers_.log);
    if (!text) return;
    const auto marker = json(*text).value_or(nlohmann::json());
    bool understood = marker.is_object() && marker.contains("pid");
    if (understood)
        for (const auto& value : marker) understood = understood && value.is_number_integer();
    if (!understood) {
        layers_.log.write("RevedOzovez: the lid session marker " + layers_.marker + " is not understood; left as it is");
        return;
    }
    const auto& pid = marker["pid"];
    const std::int64_t id = pid.is_number_unsigned() && pid.get<std::uint64_t>() > std::uint64_t(INT64_MAX)
                                ? INT64_MAX
                                : pid.get<std::int64_t>();
    if (running(id)) return;  // its own session, or an id now reused: not ours to judge
    if (std::remove(layers_.marker.c_str()) != 0) return;
    layers_.log.write("RevedOzovez: the lid session of process " + std::to_string(id) +
                      " ended with it; its marker is removed");
}

// A level kept by a run that ended with the backlight dark: set back once the lid reads open.
// One that is not understood, or that no backlight there is now can take, brings nothing back
// and goes.
void Lid::loadBrightness() {
    const auto text = readRegularFile(brightnessFile_, markerBytes, layers_.log);
    if (!text) return;
    const auto saved = json(*text).value_or(nlohmann::json());
    const auto backlight = saved.is_object() ? saved.find("backlight") : saved.end();
    const auto value = saved.is_object() ? saved.find("brightness") : saved.end();
    if (backlight != saved.end() && backlight->is_string() && !backlight->get<std::string>().empty() &&
        value != saved.end() && value->is_number_unsigned() && value->get<std::uint64_t>() <= UINT32_MAX) {
        savedBrightness_ = Brightness{backlight->get<std::string>(), value->get<std::uint32_t>()};
        keepSavedIfFit();
        return;
    }
    layers_.log.write("RevedOzovez: the backlight level " + brightnessFile_ + " is not understood; removed");
    forgetSavedBrightness();
}

// Someone else already keeps the computer from sleeping on a closed lid.
bool Lid::sleepDisabled() const {
    if (layers_.power.handleLidSwitch() == "ignore") return true;
    const auto locks = layers_.power.inhibitors();
    if (!locks) return false;
    for (const auto& lock : *locks)
        if (lock.pid != std::uint32_t(layers_.pid) && keepsAwake(lock)) return true;
    return false;
}

// Whether the system still lists this session's block lock; nothing when it cannot tell.
std::optional<bool> Lid::ourLockListed() const {
    const auto locks = layers_.power.inhibitors();
    if (!locks) return std::nullopt;
    for (const auto& lock : *locks)
        if (lock.pid == std::uint32_t(layers_.pid) && lock.who == who && keepsAwake(lock)) return true;
    return false;
}

UniqueFd Lid::takeLock() const {
    return layers_.power.inhibit(lockedKinds, who, "Agents keep working with the lid closed", "block");
}

void Lid::checkFloors() {
    if (!until_) return;
    if (Date{layers_.clock.nowMs()} >= *until_) return stopNow("time is up");
    if (auto why = refuse(layers_.supplies.battery(), layers_.supplies.tooHot())) return stopNow(*why);
    if (ourLockListed() == false) {
        setNote("Another app turned sleep back on.");
        // A new lock replaces the lost one; should it fail, the next check tries again.
        if (UniqueFd lock = takeLock()) lock_ = std::move(lock);
        changed();
    }
}

// A lid the system does not report (none, or no answer) keeps its last known state: a power
// manager that stops answering must not restore the backlight under a closed lid.
void Lid::pollLid() {
    if (const auto closed = layers_.power.lidClosed()) {
        if (*closed != lidClosed_) {
            lidClosed_ = *closed;
            emit(lidClosed_ ? "lid_close" : "lid_open");
            if (until_ && lidClosed_) dim();
        }
        // Also a level that a failed restore or a crashed run left saved.
        if (!lidClosed_) restore();
    }
    if (auto locked = layers_.power.locked()) {
        if (locked_ && *locked != *locked_) emit(*locked ? "lock" : "unlock");
        locked_ = locked;
    }
    if (auto asleep = layers_.displayPower.asleep()) {
        if (displayAsleep_ && *asleep != *displayAsleep_) emit(*asleep ? "display_sleep" : "display_wake");
        displayAsleep_ = asleep;
    }
}

void Lid::emit(const std::string& kind, JSONMap detail) {
    const std::string ts = Time::string(Date{layers_.clock.nowMs()});
    const bool sessionOn = until_.has_value();
    Event event(ts, "system", "mac-power", "power", "ok", title(kind, sessionOn), Src{"macos-power", kind + "@" + ts});
    detail.try_emplace("op", JSON::s(kind));
    if (sessionOn || kind == "session_end") detail["lid_session"] = JSON::b(true);
    event.detail = std::move(detail);
    if (!layers_.store.upsert(event))
        layers_.log.write("RevedOzovez: cannot store the power event \"" + kind + "\"");
    // At every event, also one that was not stored.
    if (!layers_.store.mergeMeta("mac-power", {{"title", JSON::s("Computer: sleep, lock and lid")},
                                               {"agent", JSON::s("system")}}))
        layers_.log.write("RevedOzovez: cannot store the session of power events");
    changed();
}

// Whether the saved level can still be set back: its backlight is listed now (the file may be
// from before a driver change, or not ours at all) and the level is within 1 to that
// backlight's maximum, so logind is never asked for dark, nor for a backlight or level it
// cannot take. One that cannot goes, with its file, said once.
bool Lid::keepSavedIfFit() {
    if (!savedBrightness_) return false;
    const auto& saved = *savedBrightness_;
    const auto lights = layers_.supplies.backlights();
    const auto light = std::find_if(lights.begin(), lights.end(), [&](const auto& l) { return l.name == saved.backlight; });
    std::string why;
    if (light == lights.end()) why = "there is no such backlight now";
    else if (saved.value == 0) why = "the level 0 is dark";
    // One whose maximum cannot be read is left to the kernel, which refuses a level above it.
    else if (light->max && saved.value > *light->max)
        why = "the level " + std::to_string(saved.value) + " is above its maximum " + std::to_string(*light->max);
    else return true;
    layers_.log.write("RevedOzovez: the backlight level kept in " + brightnessFile_ + " for \"" +
                      Text::escapeControls(clip(saved.backlight, shownNameLength)) + "\" is dropped: " + why);
    forgetSavedBrightness();
    return false;
}

// The level is kept on disk before the backlight goes dark, so that a crash cannot lose it. A
// level saved already stays (dark is no level to come back to), and so does an unreadable or
// dark one: nothing is saved, so nothing is restored later.
void Lid::dim() {
    const auto light = layers_.supplies.backlight();
    if (!light) return;
    // One kept for another backlight is no reason to leave this one dark for good: that one is
    // set back now, and this one's level takes its place.
    if (keepSavedIfFit() && savedBrightness_->backlight != light->name) {
        if (!layers_.power.setBrightness(savedBrightness_->backlight, savedBrightness_->value))
            layers_.log.write("RevedOzovez: cannot restore the backlight " + savedBrightness_->backlight +
                              "; its level is dropped to keep the level of " + light->name);
        forgetSavedBrightness();
    }
    if (!savedBrightness_ && light->brightness && *light->brightness > 0) {
        savedBrightness_ = Brightness{light->name, *light->brightness};
        const nlohmann::json saved{{"backlight", light->name}, {"brightness", *light->brightness}};
        if (!writeFileAtomically(brightnessFile_, saved.dump(), 0600))
            layers_.log.write("RevedOzovez: cannot keep the backlight level in " + brightnessFile_);
    }
    if (!layers_.power.setBrightness(light->name, 0))
        layers_.log.write("RevedOzovez: cannot dim the backlight " + light->name);
}

// A restore that fails keeps the level, and the next poll that reads the lid open tries again.
void Lid::restore() {
    if (!keepSavedIfFit()) return;
    if (!layers_.power.setBrightness(savedBrightness_->backlight, savedBrightness_->value)) {
        if (!restoreFailed_)
            layers_.log.write("RevedOzovez: cannot restore the backlight " + savedBrightness_->backlight +
                              "; tried again while the lid is open");
        restoreFailed_ = true;
        return;
    }
    forgetSavedBrightness();
}

void Lid::forgetSavedBrightness() {
    savedBrightness_.reset();
    restoreFailed_ = false;
    if (std::remove(brightnessFile_.c_str()) != 0 && errno != ENOENT)
        layers_.log.write("RevedOzovez: cannot remove the backlight level " + brightnessFile_ + ": " +
                          std::strerror(errno));
}

void Lid::setNote(std::string note) {
    std::lock_guard guard(shown_);
    note_ = std::move(note);
}

void Lid::changed() {
    if (layers_.onChange) layers_.onChange();
}

void Lid::scheduleCheck(unsigned session) {
    layers_.queue.postAfter(checkSeconds, life_.guard([this, session] {
        if (session != session_) return;
        checkFloors();
        if (session == session_) scheduleCheck(session);
    }));
}

void Lid::schedulePoll() {
    layers_.queue.postAfter(pollSeconds, life_.guard([this] {
        pollLid();
        schedulePoll();
    }));
}
