#include "platform/dbus/LogindPower.hpp"

#include "platform/process/Executor.hpp"
#include "platform/Log.hpp"
#include "platform/dbus/SdBus.hpp"

#include <systemd/sd-bus.h>

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <future>
#include <map>
#include <mutex>
#include <thread>

namespace {

const char* const login1 = "org.freedesktop.login1";
const char* const managerPath = "/org/freedesktop/login1";
const char* const manager = "org.freedesktop.login1.Manager";
const char* const sessionInterface = "org.freedesktop.login1.Session";
const char* const inhibitActions[] = {"org.freedesktop.login1.inhibit-block-sleep",
                                      "org.freedesktop.login1.inhibit-handle-lid-switch",
                                      "org.freedesktop.login1.inhibit-block-idle"};

constexpr std::uint64_t callMicros = 2'000'000;
// A question the user answers waits for the user.
constexpr std::uint64_t askMicros = 120'000'000;
// The thread may be busy with the call before this one.
constexpr auto margin = std::chrono::milliseconds(500);
constexpr auto reconnectAfter = std::chrono::seconds(10);
// A service that left a call unanswered is not asked again for this long: the calls meanwhile
// end at once with no answer, instead of each waiting out its bound.
constexpr auto quietFor = std::chrono::seconds(30);

enum class Service { logind, polkit };
const char* nameOf(Service service) { return service == Service::logind ? "logind" : "polkit"; }

struct Error {
    sd_bus_error value = SD_BUS_ERROR_NULL;
    ~Error() { sd_bus_error_free(&value); }
};

struct Message {
    sd_bus_message* value = nullptr;
    ~Message() { sd_bus_message_unref(value); }
};

std::chrono::milliseconds micros(std::uint64_t count) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::microseconds(count));
}

}  // namespace

// Everything that touches the connection runs on `thread`; callers hand it jobs and wait.
struct LogindPower::Bus {
    Bus(Executor& posted, Log& logTo, std::string name, std::optional<std::string> at)
        : callbacks(posted), log(logTo), who(std::move(name)), address(std::move(at)),
          wake(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

    Executor& callbacks;
    Log& log;
    const std::string who;
    const std::optional<std::string> address;
    UniqueFd wake;
    std::thread thread;

    std::mutex mutex;
    std::deque<std::function<void()>> jobs;
    bool stopping = false;
    std::function<void(bool)> sleeping;
    std::chrono::steady_clock::time_point quietUntil[2]{};  // by service
    std::atomic<bool> connected = false;  // for callers on other threads

    // The thread's own.
    sd_bus* bus = nullptr;
    sd_bus_slot* sleepSlot = nullptr;
    UniqueFd delay;
    std::chrono::steady_clock::time_point nextTry{};
    std::map<std::string, std::string> failures;  // the last failure said, by what failed

    bool post(std::function<void()> job) {
        {
            std::lock_guard guard(mutex);
            if (stopping) return false;
            jobs.push_back(std::move(job));
        }
        const std::uint64_t one = 1;
        (void)!::write(wake.get(), &one, sizeof one);
        return true;
    }

    void stop() {
        {
            std::lock_guard guard(mutex);
            stopping = true;
        }
        const std::uint64_t one = 1;
        (void)!::write(wake.get(), &one, sizeof one);
        if (thread.joinable()) thread.join();
    }

    // Runs `work`, which asks `service`, on the thread with a connection and waits at most
    // `bound` for its answer; an empty answer when there is no bus, no answer in time, or the
    // service left a call unanswered a short while ago.
    template <class T>
    T ask(Service service, std::function<T()> work, std::chrono::milliseconds bound) {
        if (quiet(service)) return T{};
        auto promise = std::make_shared<std::promise<T>>();
        auto answer = promise->get_future();
        if (!post([this, service, promise, work = std::move(work)] {
                promise->set_value(connect() && !quiet(service) ? work() : T{});
            }))
            return T{};
        if (answer.wait_for(bound + margin) != std::future_status::ready) {
            log.write(std::string("RevedOzovez: ") + nameOf(service) + " did not answer in time");
            return T{};
        }
        try {
            return answer.get();
        } catch (const std::future_error&) {  // stopped before it ran
            return T{};
        }
    }

    void failed(const std::string& what, int result, const sd_bus_error* error) {
        const std::string text =
            "RevedOzovez: " + what + ": " + (error && error->message ? error->message : std::strerror(-result));
        // A poll meeting the same failure every 2 s says it once.
        auto& last = failures[what];
        if (last == text) return;
        last = text;
        log.write(text);
    }
    void succeeded(const std::string& what) { failures.erase(what); }
    // A call to `service` that failed: one left unanswered has the service left alone a while.
    void failed(Service service, const std::string& what, int result, const sd_bus_error* error) {
        if (result == -ETIMEDOUT) {
            {
                std::lock_guard guard(mutex);
                quietUntil[int(service)] = std::chrono::steady_clock::now() + quietFor;
            }
            log.write(std::string("RevedOzovez: ") + nameOf(service) + " does not answer; not asked again for " +
                      std::to_string(quietFor.count()) + " s");
        }
        failed(what, result, error);
    }
    bool quiet(Service service) {
        std::lock_guard guard(mutex);
        return std::chrono::steady_clock::now() < quietUntil[int(service)];
    }

    void loop() {
        for (;;) {
            std::deque<std::function<void()>> batch;
            {
                std::lock_guard guard(mutex);
                if (stopping) break;
                batch.swap(jobs);
            }
            for (auto& job : batch) job();
            batch.clear();  // what the jobs hold goes now, not after the wait below
            // Sleep notifications come back by themselves after the bus restarts.
            if (!bus && std::chrono::steady_clock::now() >= nextTry) connect();
            if (bus) {
                int result = 0;
                while ((result = sd_bus_process(bus, nullptr)) > 0) {
                }
                if (result < 0) {
                    failed("the system bus", result, nullptr);
                    disconnect();
                }
            }
            pollfd ready[2] = {{wake.get(), POLLIN, 0}, {-1, 0, 0}};
            int timeout = int(std::chrono::duration_cast<std::chrono::milliseconds>(reconnectAfter).count());
            if (bus) {
                ready[1].fd = sd_bus_get_fd(bus);
                ready[1].events = short(sd_bus_get_events(bus));
                timeout = -1;
                std::uint64_t until = 0;
                if (sd_bus_get_timeout(bus, &until) >= 0 && until != UINT64_MAX) {
                    timespec now{};
                    ::clock_gettime(CLOCK_MONOTONIC, &now);
                    const std::uint64_t nowMicros = std::uint64_t(now.tv_sec) * 1'000'000 + std::uint64_t(now.tv_nsec) / 1000;
                    timeout = until > nowMicros ? int(micros(until - nowMicros + 999).count()) : 0;
                }
            }
            ::poll(ready, 2, timeout);
            std::uint64_t count = 0;
            (void)!::read(wake.get(), &count, sizeof count);
        }
        disconnect();
    }

    bool connect() {
        if (bus) return true;
        sd_bus* fresh = nullptr;
        int result = openBus(&fresh, address, sd_bus_open_system);
        if (result < 0) {
            nextTry = std::chrono::steady_clock::now() + reconnectAfter;
            failed("cannot reach the system bus", result, nullptr);
            return false;
        }
        succeeded("cannot reach the system bus");
        bus = fresh;
        connected = true;
        sd_bus_set_method_call_timeout(bus, callMicros);
        result = sd_bus_match_signal(bus, &sleepSlot, login1, managerPath, manager, "PrepareForSleep",
                                     &Bus::onPrepareForSleep, this);
        if (result < 0) failed("cannot follow sleep and wake", result, nullptr);
        takeDelay();
        return true;
    }

    void disconnect() {
        connected = false;
        sleepSlot = sd_bus_slot_unref(sleepSlot);
        bus = sd_bus_flush_close_unref(bus);
        delay.reset();
    }

    // The system waits for this lock to go before it sleeps, so the sleep is stored first.
    void takeDelay() {
        if (!delay && !quiet(Service::logind))
            delay = takeInhibitor("sleep", who, "Storing that the computer goes to sleep", "delay");
    }

    static int onPrepareForSleep(sd_bus_message* message, void* self, sd_bus_error*) {
        int going = 0;
        if (sd_bus_message_read(message, "b", &going) >= 0) static_cast<Bus*>(self)->prepareForSleep(going);
        return 0;
    }

    void prepareForSleep(bool going) {
        std::function<void(bool)> callback;
        {
            std::lock_guard guard(mutex);
            callback = sleeping;
        }
        if (going) {
            // The lock goes once the callback has returned.
            auto held = std::make_shared<UniqueFd>(std::move(delay));
            callbacks.post([callback, held] {
                if (callback) callback(true);
                held->reset();
            });
        } else {
            post([this] { takeDelay(); });
            callbacks.post([callback] {
                if (callback) callback(false);
            });
        }
    }

    UniqueFd takeInhibitor(const std::string& what, const std::string& holder, const std::string& why,
                           const std::string& mode) {
        Error error;
        Message reply;
        int result = sd_bus_call_method(bus, login1, managerPath, manager, "Inhibit", &error.value, &reply.value,
                                        "ssss", what.c_str(), holder.c_str(), why.c_str(), mode.c_str());
        int fd = -1;
        if (result >= 0) result = sd_bus_message_read(reply.value, "h", &fd);
        if (result < 0) {
            failed(Service::logind, "logind refused a " + mode + " lock of " + what, result, &error.value);
            return {};
        }
        succeeded("logind refused a " + mode + " lock of " + what);
        // The message owns its descriptor; ours is close-on-exec, so no child keeps the lock.
        return UniqueFd(::fcntl(fd, F_DUPFD_CLOEXEC, 3));
    }

    std::optional<std::vector<Inhibitor>> listInhibitors() {
        Error error;
        Message reply;
        int result = sd_bus_call_method(bus, login1, managerPath, manager, "ListInhibitors", &error.value,
                                        &reply.value, "");
        if (result >= 0) result = sd_bus_message_enter_container(reply.value, 'a', "(ssssuu)");
        std::vector<Inhibitor> list;
        const char *what = nullptr, *holder = nullptr, *why = nullptr, *mode = nullptr;
        std::uint32_t uid = 0, pid = 0;
        while (result >= 0 &&
               (result = sd_bus_message_read(reply.value, "(ssssuu)", &what, &holder, &why, &mode, &uid, &pid)) > 0)
            list.push_back({what, holder, why, mode, uid, pid});
        if (result < 0) {
            failed(Service::logind, "cannot list logind's locks", result, &error.value);
            return std::nullopt;
        }
        succeeded("cannot list logind's locks");
        return list;
    }

    std::optional<bool> managerFlag(const char* property) {
        Error error;
        int value = 0;
        const int result =
            sd_bus_get_property_trivial(bus, login1, managerPath, manager, property, &error.value, 'b', &value);
        if (result < 0) {
            failed(Service::logind, std::string("cannot read logind's ") + property, result, &error.value);
            return std::nullopt;
        }
        succeeded(std::string("cannot read logind's ") + property);
        return value != 0;
    }

    std::optional<std::string> managerText(const char* property) {
        Error error;
        char* value = nullptr;
        const int result =
            sd_bus_get_property_string(bus, login1, managerPath, manager, property, &error.value, &value);
        if (result < 0) {
            failed(Service::logind, std::string("cannot read logind's ") + property, result, &error.value);
            return std::nullopt;
        }
        succeeded(std::string("cannot read logind's ") + property);
        std::string text = value;
        std::free(value);
        return text;
    }

    // polkit's CheckAuthorization of `action` for this connection; with `interactive` the
    // desktop's agent may ask the user.
    int authorizationCall(const char* action, bool interactive, Message& call) {
        const char* unique = nullptr;
        int result = sd_bus_get_unique_name(bus, &unique);
        if (result >= 0)
            result = sd_bus_message_new_method_call(bus, &call.value, "org.freedesktop.PolicyKit1",
                                                    "/org/freedesktop/PolicyKit1/Authority",
                                                    "org.freedesktop.PolicyKit1.Authority", "CheckAuthorization");
        if (result >= 0)
            result = sd_bus_message_append(call.value, "(sa{sv})sa{ss}us", "system-bus-name", 1, "name", "s", unique,
                                           action, 0, std::uint32_t(interactive ? 1 : 0), "");
        return result;
    }

    // "challenge" (the user would be asked first) counts as no; nothing when polkit gave no answer.
    std::optional<bool> authorization(sd_bus_message* reply, int result, const sd_bus_error* error) {
        int yes = 0, challenge = 0;
        if (result >= 0) result = sd_bus_message_enter_container(reply, 'r', "bba{ss}");
        if (result >= 0) result = sd_bus_message_read(reply, "bb", &yes, &challenge);
        if (result < 0) {
            failed(Service::polkit, "cannot ask polkit", result, error);
            return std::nullopt;
        }
        succeeded("cannot ask polkit");
        return yes != 0;
    }

    Permission authorized(const char* action) {
        Message call, reply;
        Error error;
        int result = authorizationCall(action, false, call);
        if (result >= 0) result = sd_bus_call(bus, call.value, callMicros, &error.value, &reply.value);
        if (const auto yes = authorization(reply.value, result, &error.value)) return {yes, {}};
        if (result == -ETIMEDOUT) return {std::nullopt, "polkit does not answer"};
        return {std::nullopt, std::string("polkit cannot be asked: ") +
                                  (error.value.message ? error.value.message : std::strerror(-result))};
    }

    // The questions the user may answer, one action after the other, without holding the thread.
    // The answer is posted once, when the last reference goes: also when the bus closes before
    // polkit answered.
    struct Asking {
        Asking(Executor& posted, std::function<void(bool)> then) : callbacks(posted), answered(std::move(then)) {}
        ~Asking() {
            callbacks.post([answered = std::move(answered), allowed = allowed] {
                if (answered) answered(allowed);
            });
        }
        Executor& callbacks;
        std::function<void(bool)> answered;
        std::size_t next = 0;
        bool allowed = false;
    };

    void askNext(std::shared_ptr<Asking> asking) {
        if (asking->next == std::size(inhibitActions)) {
            asking->allowed = true;
            return;
        }
        Message call;
        sd_bus_slot* slot = nullptr;
        auto* held = new std::pair<Bus*, std::shared_ptr<Asking>>(this, std::move(asking));
        int result = authorizationCall(inhibitActions[held->second->next], true, call);
        if (result >= 0) result = sd_bus_call_async(bus, &slot, call.value, &Bus::onAnswer, held, askMicros);
        if (result < 0) {
            delete held;
            return failed("cannot ask polkit", result, nullptr);
        }
        // The bus owns the pending call; whatever ends it, answer or close, frees what it holds.
        sd_bus_slot_set_destroy_callback(
            slot, [](void* data) { delete static_cast<std::pair<Bus*, std::shared_ptr<Asking>>*>(data); });
        sd_bus_slot_set_floating(slot, 1);
        sd_bus_slot_unref(slot);
    }

    static int onAnswer(sd_bus_message* reply, void* data, sd_bus_error*) {
        auto& [self, asking] = *static_cast<std::pair<Bus*, std::shared_ptr<Asking>>*>(data);
        const sd_bus_error* error = sd_bus_message_get_error(reply);
        if (self->authorization(reply, error ? -EIO : 0, error) != true) return 0;
        ++asking->next;
        self->askNext(asking);
        return 0;
    }

    // This process's session; a user service has none, and the user's display session stands
    // for it.
    std::optional<std::string> sessionPath() {
        const char* path = nullptr;
        {
            Error error;
            Message reply;
            const int result = sd_bus_call_method(bus, login1, managerPath, manager, "GetSessionByPID", &error.value,
                                                  &reply.value, "u", std::uint32_t(::getpid()));
            if (result >= 0 && sd_bus_message_read(reply.value, "o", &path) > 0) return std::string(path);
            // A logind that does not answer would not answer the next questions either.
            if (result == -ETIMEDOUT) {
                failed(Service::logind, "cannot find the user's session", result, &error.value);
                return std::nullopt;
            }
        }
        Error error;
        Message user, display;
        int result = sd_bus_call_method(bus, login1, managerPath, manager, "GetUser", &error.value, &user.value, "u",
                                        std::uint32_t(::getuid()));
        if (result >= 0) result = sd_bus_message_read(user.value, "o", &path);
        if (result >= 0)
            result = sd_bus_get_property(bus, login1, path, "org.freedesktop.login1.User", "Display", &error.value,
                                         &display.value, "(so)");
        const char* id = nullptr;
        if (result >= 0) result = sd_bus_message_read(display.value, "(so)", &id, &path);
        if (result < 0) {
            failed(Service::logind, "cannot find the user's session", result, &error.value);
            return std::nullopt;
        }
        succeeded("cannot find the user's session");
        if (std::strcmp(path, "/") == 0) return std::nullopt;  // no graphical session
        return std::string(path);
    }

    std::optional<bool> sessionLocked() {
        const auto path = sessionPath();
        if (!path) return std::nullopt;
        Error error;
        int value = 0;
        const int result = sd_bus_get_property_trivial(bus, login1, path->c_str(), sessionInterface, "LockedHint",
                                                       &error.value, 'b', &value);
        if (result < 0) {
            failed(Service::logind, "cannot read the session's lock state", result, &error.value);
            return std::nullopt;
        }
        succeeded("cannot read the session's lock state");
        return value != 0;
    }

    bool brightness(const std::string& backlight, std::uint32_t value) {
        const auto path = sessionPath();
        if (!path) return false;
        Error error;
        const int result = sd_bus_call_method(bus, login1, path->c_str(), sessionInterface, "SetBrightness",
                                              &error.value, nullptr, "ssu", "backlight", backlight.c_str(), value);
        if (result < 0) {
            failed(Service::logind, "cannot set the backlight", result, &error.value);
            return false;
        }
        succeeded("cannot set the backlight");
        return true;
    }
};

LogindPower::LogindPower(Executor& callbacks, Log& log, std::string who, std::optional<std::string> address)
    : bus_(std::make_unique<Bus>(callbacks, log, std::move(who), std::move(address))) {
    bus_->thread = std::thread([bus = bus_.get()] { bus->loop(); });
}

LogindPower::~LogindPower() { bus_->stop(); }

UniqueFd LogindPower::inhibit(const std::string& what, const std::string& who, const std::string& why,
                              const std::string& mode) {
    return bus_->ask<UniqueFd>(Service::logind, [bus = bus_.get(), what, who, why, mode] { return bus->takeInhibitor(what, who, why, mode); },
                               micros(callMicros));
}

std::optional<std::vector<Power::Inhibitor>> LogindPower::inhibitors() {
    return bus_->ask<std::optional<std::vector<Inhibitor>>>(Service::logind, [bus = bus_.get()] { return bus->listInhibitors(); },
                                                            micros(callMicros));
}

std::optional<std::string> LogindPower::handleLidSwitch() {
    return bus_->ask<std::optional<std::string>>(Service::logind, [bus = bus_.get()] { return bus->managerText("HandleLidSwitch"); },
                                                 micros(callMicros));
}

Power::Permission LogindPower::mayInhibit() {
    const auto answer = bus_->ask<std::optional<Permission>>(
        Service::polkit,
        [bus = bus_.get()]() -> std::optional<Permission> {
            for (const char* action : inhibitActions)
                if (auto one = bus->authorized(action); one.allowed != true) return one;
            return Permission{true, {}};
        },
        micros(std::size(inhibitActions) * callMicros));
    if (answer) return *answer;
    return {std::nullopt, bus_->connected ? "polkit does not answer" : "the system bus cannot be reached"};
}

void LogindPower::askToInhibit(std::function<void(bool allowed)> answered) {
    auto asking = std::make_shared<Bus::Asking>(bus_->callbacks, std::move(answered));
    // Not posted (the bus is stopping) or not connected: the question's end posts a no.
    (void)bus_->post([bus = bus_.get(), asking]() mutable {
        if (bus->connect()) bus->askNext(std::move(asking));
    });
}

std::optional<bool> LogindPower::lidClosed() {
    return bus_->ask<std::optional<bool>>(Service::logind, [bus = bus_.get()] { return bus->managerFlag("LidClosed"); },
                                          micros(callMicros));
}

std::optional<bool> LogindPower::locked() {
    return bus_->ask<std::optional<bool>>(Service::logind, [bus = bus_.get()] { return bus->sessionLocked(); },
                                          micros(3 * callMicros));
}

bool LogindPower::setBrightness(const std::string& backlight, std::uint32_t value) {
    return bus_->ask<bool>(Service::logind, [bus = bus_.get(), backlight, value] { return bus->brightness(backlight, value); },
                           micros(4 * callMicros));
}

void LogindPower::onSleep(std::function<void(bool sleeping)> sleeping) {
    std::lock_guard guard(bus_->mutex);
    bus_->sleeping = std::move(sleeping);
}
