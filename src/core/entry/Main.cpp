#include "core/entry/Main.hpp"

#include "core/control/Residence.hpp"
#include "core/entry/EntryContext.hpp"
#include "core/entry/Launcher.hpp"
#include "core/entry/Setup.hpp"
#include "kit/version/Version.hpp"
#include "platform/Clock.hpp"
#include "platform/files/Paths.hpp"

#include <algorithm>

namespace {

using nlohmann::json;

constexpr int64_t phoneWaitMs = 600'000;
constexpr double retryPause = 1.0;
// A running copy binds a socket that is gone again at its next check, which its own look at the
// lock may hold up for half a second: asked this often until then.
constexpr double bindPause = 0.25;
constexpr int bindTries = int((Residence::checkSeconds + 1) / bindPause);
constexpr const char* usage = "usage: vazezi-ruvuru setup | pair | status";

void say(const EntryContext& context, const std::string& text) { context.out << text << '\n' << std::flush; }

bool asksForHelp(const std::string& word) { return word == "--help" || word == "-h"; }

int help(const EntryContext& context) {
    say(context, usage);
    say(context, "  setup   installs Vazezi Ruvuru for this user and starts it as a service");
    say(context, "  pair    shows a code to pair your iPhone with, and waits for the phone");
    say(context, "  status  tells how the running Vazezi Ruvuru is doing");
    say(context, "With no word it starts Vazezi Ruvuru, or shows the copy already running.");
    return 0;
}

std::string connectedBanner() {
    const std::string green = "\x1b[32m", bold = "\x1b[1m", reset = "\x1b[0m";
    const char* drawing =
        "   ┌──────────────┐                    ┌─────┐\n"
        "   │  ▶  ▶  ▶  ▶  │   ⇢ ⇢ ⇢ ⇢ ⇢ ⇢ ⇢    │ ▶▶▶ │\n"
        "   │  ▶  ▶  ▶  ▶  │   ⇠ ⇠ ⇠ ⇠ ⇠ ⇠ ⇠    │ ▶▶▶ │\n"
        "   └──────┬───────┘                    │ ▶▶▶ │\n"
        "      ════╧════                        └──○──┘";
    return "\n" + green + drawing + reset + "\n\n   " + bold + green + "✓ Connected." + reset +
           " Your iPhone is paired with this computer.\n"
           "     End-to-end encrypted, straight over your Wi\u2011Fi. Open Vazezi Ruvuru to watch your agents.\n";
}

int application(const EntryContext& context) {
    // The resident place decides who runs: while a copy holds it, this start only brings that
    // copy's window forward. Opened by the user while none runs: installed, the service started
    // and shown; without a service manager this process goes on as the resident one.
    LockState place = Launcher::residentPlace(context);
    if (place.kind == LockState::Kind::free && Launcher::openedByUser(context))
        if (auto status = Launcher::run(context)) return *status;
    // Of two starts at once one takes the place; the other hands over to it once it answers.
    if (place.kind == LockState::Kind::free) {
        place = context.claimResident();
        if (place.kind == LockState::Kind::free) return context.application();
    }
    if (place.kind == LockState::Kind::unusable) {
        say(context, "Vazezi Ruvuru can't start: " + place.problem + ".");
        return 1;
    }
    if (!Launcher::heldByACopy(context, place)) {
        say(context, "Vazezi Ruvuru can't start: " + holderText(place) + " holds " +
                         Launcher::residentLock(context.paths) + ", and it is not Vazezi Ruvuru.");
        return 1;
    }
    return Launcher::handOver(context, "Vazezi Ruvuru is already running", context.ask("show", json::object()));
}

// `pair` and `status`: one tool call to the resident copy, asked once more when a running
// copy turned it away (all its connections busy) or failed it; not when it let the call wait.
int client(const std::string& word, const EntryContext& context) {
    // While the resident place is free no copy runs, whatever else answers on the socket.
    const LockState place = Launcher::residentPlace(context);
    if (place.kind == LockState::Kind::free) {
        say(context, "Vazezi Ruvuru isn't running. Start it with: " + Setup::startCommand(context));
        return 1;
    }
    const json arguments = word == "pair" ? json{{"show", "terminal"}} : json::object();
    auto asked = context.ask(word, arguments);
    // A copy runs, but its socket is gone (removed while it runs, or not bound yet at its start).
    const bool aCopyRuns = place.kind == LockState::Kind::held && Launcher::heldByACopy(context, place);
    for (int tries = 0; !asked.reached && aCopyRuns && tries < bindTries; ++tries) {
        context.sleep(bindPause);
        asked = context.ask(word, arguments);
    }
    if (!asked.answer && asked.reached && !asked.timedOut) {
        context.sleep(retryPause);
        asked = context.ask(word, arguments);
    }
    const auto& answer = asked.answer;
    if (!answer) {
        if (asked.timedOut)
            say(context, "Vazezi Ruvuru took the request but gave no answer in " +
                             std::to_string(int(Control::answerSeconds)) + " seconds; see " +
                             context.paths.logFile());
        else if (asked.reached)
            say(context, "Vazezi Ruvuru is running but did not answer (it may be busy). Try again in a moment.");
        else
            say(context, Launcher::unanswered(context, place));
        return 1;
    }
    say(context, answer->text);
    if (word == "pair" && !answer->isError) waitForPhone(context);
    return answer->isError ? 1 : 0;
}

}  // namespace

int Main::main(const std::vector<std::string>& arguments, const EntryContext& context) {
    if (arguments.empty()) return application(context);
    const std::string& word = arguments.front();
    // A request for help must not install; any other word after it is left alone, as after
    // `pair` and `status`.
    if (word == "setup")
        return std::any_of(arguments.begin() + 1, arguments.end(), asksForHelp) ? help(context) : Setup::run(context);
    if (word == "pair" || word == "status") return client(word, context);
    // Asked of any command by habit: answered here, and nothing is started or asked.
    if (asksForHelp(word)) return help(context);
    if (word == "--version" || word == "-V") {
        say(context, "vazezi-ruvuru " + Version::current());
        return 0;
    }
    // The desktop may add "-" options when it opens an application; those start it as usual.
    if (word.starts_with("-")) return application(context);
    say(context, usage);
    return 2;
}

void waitForPhone(const EntryContext& context) {
    say(context,
        "Scan it with Vazezi Ruvuru on your iPhone (same Wi\u2011Fi as this computer). Don't share this code: it opens "
        "your agent history.");
    say(context, "Waiting for your iPhone\u2026 (Ctrl\u2011C to stop waiting; the code keeps working)");
    const int64_t start = context.clock.monotonicMs();
    while (context.clock.monotonicMs() - start < phoneWaitMs) {
        context.sleep(1.0);
        auto answer = context.ask("status", json::object()).answer;
        if (answer && answer->text.starts_with("iPhone: paired")) return say(context, connectedBanner());
    }
    say(context, "Still not scanned after 10 minutes. Run `vazezi-ruvuru pair` again for a fresh code.");
}
