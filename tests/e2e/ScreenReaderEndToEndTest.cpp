// The real companion heard through Orca, the desktop's screen reader, as a blind user meets it by
// keyboard: on a desktop of the test's own (screen-reader.sh) whose speech goes to a silent sound
// device and, line by line, to Orca's debug log, which the test reads. Orca and the companion run
// as an ordinary user, as on a desktop (a test run as root runs them as "nobody").
#include "Companion.hpp"
#include "FileText.hpp"
#include "FreePort.hpp"
#include "PipedChild.hpp"
#include "ShellOutput.hpp"
#include "TempDir.hpp"
#include "WaitUntil.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <pwd.h>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

const std::string desktopTools = std::filesystem::path(REVEDOZOVEZ_PROBE).parent_path();

// Who listens: this user, or "nobody" for a test run as root.
struct Listener {
    std::vector<std::string> prefix;  // runs a program as the listener
    uid_t uid = ::getuid();
    gid_t gid = ::getgid();

    Listener() {
        if (::geteuid() != 0) return;
        const passwd* nobody = ::getpwnam("nobody");
        if (!nobody) return;
        uid = nobody->pw_uid;
        gid = nobody->pw_gid;
        prefix = {"/usr/bin/setpriv", "--reuid=" + std::to_string(uid), "--regid=" + std::to_string(gid),
                  "--clear-groups", "--"};
    }
};

std::string quoted(const std::string& text) {
    std::string out = "'";
    for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// Orca's debug log as it grows: what it said, and where it finished handling a key.
class OrcaLog {
public:
    explicit OrcaLog(std::string path) : path_(std::move(path)) {}

    // Where what comes next begins.
    std::size_t mark() {
        read();
        return lines_.size();
    }
    // What Orca said from `from` (up to `to`), line by line.
    std::vector<std::string> said(std::size_t from, std::size_t to = std::string::npos) {
        read();
        std::vector<std::string> texts;
        for (std::size_t i = from; i < std::min(to, lines_.size()); ++i)
            if (auto text = spoken(lines_[i])) texts.push_back(*text);
        return texts;
    }
    // Waits until Orca says a line holding `words` after `from`; where that line is, else nothing.
    std::optional<std::size_t> await(std::size_t from, const std::string& words) {
        std::optional<std::size_t> at;
        waitUntil([&] {
            read();
            for (std::size_t i = from; i < lines_.size() && !at; ++i)
                if (auto text = spoken(lines_[i]); text && text->find(words) != std::string::npos) at = i;
            return at.has_value();
        }, loadedWait);
        return at;
    }
    // Waits until Orca has handled a press of one of its own keys (`key`) after `from`; where it
    // finished.
    std::optional<std::size_t> handled(std::size_t from, const std::string& key) {
        const std::string end = "^^^^^ CONSUME ATSPI_KEY_PRESSED_EVENT: '" + key + "'";
        std::optional<std::size_t> at;
        waitUntil([&] {
            read();
            for (std::size_t i = from; i < lines_.size() && !at; ++i)
                if (lines_[i].starts_with(end)) at = i;
            return at.has_value();
        }, loadedWait);
        return at;
    }
    // The elements that took the keyboard between `from` and `to`, as Orca was told.
    std::vector<std::string> focused(std::size_t from, std::size_t to) {
        read();
        std::vector<std::string> elements;
        const std::string event = "EVENT MANAGER: object:state-changed:focused for ";
        for (std::size_t i = from; i < std::min(to, lines_.size()); ++i) {
            const auto at = lines_[i].find(event);
            if (at == std::string::npos) continue;
            const std::string rest = lines_[i].substr(at + event.size());
            if (rest.find(") (1, ") == std::string::npos && rest.find("] (1, ") == std::string::npos) continue;
            elements.push_back(rest.substr(0, rest.find(" in [")));
        }
        return elements;
    }
    std::string transcript(std::size_t from) {
        std::string text;
        for (const std::string& line : said(from)) text += "  " + line + "\n";
        return text;
    }

private:
    // A spoken line's text: "hh:mm:ss.micro - SPEECH OUTPUT: 'text'{...}", the text as Python
    // writes a string (in double quotes when it holds an apostrophe).
    static std::optional<std::string> spoken(const std::string& line) {
        const std::string tag = " - SPEECH OUTPUT: ";
        const auto at = line.find(tag);
        if (at == std::string::npos) return std::nullopt;
        std::string text = line.substr(at + tag.size());
        for (const char* tail : {"[{'established'", "{'established'", " ACSS"})
            if (const auto cut = text.find(tail); cut != std::string::npos) text.resize(cut);
        while (!text.empty() && (text.back() == ' ' || text.back() == '[')) text.pop_back();
        if (text.size() >= 2 && (text.front() == '\'' || text.front() == '"') && text.back() == text.front())
            text = text.substr(1, text.size() - 2);
        return text;
    }
    void read() {
        std::ifstream file(path_, std::ios::binary);
        if (!file) return;
        file.seekg(std::streamoff(offset_));
        std::string chunk((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        const auto end = chunk.rfind('\n');
        if (end == std::string::npos) return;
        offset_ += end + 1;
        std::size_t begin = 0;
        for (auto next = chunk.find('\n'); begin <= end; next = chunk.find('\n', begin)) {
            lines_.push_back(chunk.substr(begin, next - begin));
            begin = next + 1;
        }
    }

    std::string path_;
    std::size_t offset_ = 0;
    std::vector<std::string> lines_;
};

// Everything a person would hear of the settings page, each text whole.
const std::vector<std::string> settingsTexts = {
    "CONNECTION", "iPhone", "Not paired", "Stored in", "This computer", "Encryption", "End-to-end",
    "Your iPhone reads your sessions straight from this computer while both are on the same Wi\u2011Fi, encrypted "
    "with a key that exists only on this computer and your iPhone.",
    "SUMMARIES", "AI summaries", "On your iPhone",
    "COMPUTER CAPTURE", "Accessibility", "Names the buttons agents use", "Input Monitoring",
    "Tells agent clicks from yours", "Screen Recording", "One picture per agent action",
    "Records what agents do in apps, including computer use. Your own clicks and typing are never recorded. Status: ",
    "HISTORY", "Rescan the last 3 days", "Re-read 30 days", "Reads your agents' logs again, for example after an update.",
    "ABOUT", "Version", REVEDOZOVEZ_VERSION, "Privacy policy"};

class ScreenReader : public ::testing::Test {
protected:
    void SetUp() override {
        std::filesystem::create_directories(dir.file("home/.config/RevedOzovez"));
        std::filesystem::create_directories(dir.file("tray"));
        dir.write("home/.config/RevedOzovez/defaults.json", R"({"onboarding.done": true})");
        for (const auto& entry : std::filesystem::recursive_directory_iterator(dir.path()))
            ASSERT_EQ(::chown(entry.path().c_str(), listener.uid, listener.gid), 0) << entry.path();
        ASSERT_EQ(::chown(dir.path().c_str(), listener.uid, listener.gid), 0);
        ::chmod(dir.path().c_str(), 0755);

        std::vector<std::string> argv = listener.prefix;
        for (const std::string& word : {std::string("/usr/bin/env"), std::string("-i"),
                                        std::string("PATH=/usr/local/bin:/usr/bin:/bin"), "HOME=" + dir.file("home"),
                                        std::string("LANG=C.UTF-8"), std::string("dbus-run-session"), std::string("--"),
                                        desktopTools + "/screen-reader.sh", dir.path()})
            argv.push_back(word);
        session = std::make_unique<PipedChild>(argv, true);
        ASSERT_TRUE(waitUntil([&] { return std::filesystem::exists(dir.file("environment")); }, loadedWait))
            << "the desktop did not start: " << fileText(dir.file("xvfb.log")).value_or("") << "\n"
            << fileText(dir.file("orca.out")).value_or("");
        std::ifstream lines(dir.file("environment"));
        for (std::string line; std::getline(lines, line);)
            if (const auto equals = line.find('='); equals != std::string::npos)
                environment[line.substr(0, equals)] = line.substr(equals + 1);
        ASSERT_TRUE(orca.await(0, "Screen reader on")) << "Orca did not start:\n"
                                                        << fileText(dir.file("orca.out")).value_or("");
    }

    // The companion as the listener, with the desktop's variables: started by the user, or as the
    // service (which opens nothing by itself).
    void start(bool asTheService) {
        std::vector<std::string> variables{"HOME=" + dir.file("home"), "PATH=/usr/local/bin:/usr/bin:/bin",
                                           "LANG=C.UTF-8", "QT_QPA_PLATFORM=xcb", "XDG_SESSION_TYPE=x11",
                                           "QUOBEL_PORT=" + std::to_string(port),
                                           // No system bus: keep awake cannot be set up.
                                           "DBUS_SYSTEM_BUS_ADDRESS=unix:path=" + dir.file("no-system-bus")};
        for (const auto& [key, value] : environment) variables.push_back(key + "=" + value);
        if (asTheService) variables.push_back("REVEDOZOVEZ_SERVICE=1");
        ASSERT_TRUE(companion.launch(arguments(), variables, "/dev/null", dir.file("companion.err")));
    }
    std::vector<std::string> arguments() const {
        std::vector<std::string> words(listener.prefix.begin() + (listener.prefix.empty() ? 0 : 1), listener.prefix.end());
        if (!listener.prefix.empty()) words.push_back(REVEDOZOVEZ_EXE);
        return words;
    }
    // Runs a command line on the desktop as the listener.
    std::string run(const std::string& command) const {
        std::string line;
        for (const std::string& word : listener.prefix) line += quoted(word) + " ";
        line += "/usr/bin/env";
        for (const auto& [key, value] : environment) line += " " + key + "=" + quoted(value);
        return shellOutput(line + " " + command + " 2>/dev/null");
    }
    void key(const std::string& name) const { run("xdotool key --clearmodifiers " + quoted(name)); }

    // Tab until Orca hears that the keyboard is on `name` and says so; each press waits until
    // Orca heard where the keyboard went, so that no press is handled before its focus.
    bool tabTo(const std::string& name, const std::string& key = "Tab") {
        for (int presses = 0; presses < 12; ++presses) {
            const std::size_t from = orca.mark();
            this->key(key);
            std::vector<std::string> went;
            if (!waitUntil([&] { return !(went = orca.focused(from, std::string::npos)).empty(); }, loadedWait))
                return false;
            if (went.back() == "[push button | " + name + "]") return orca.await(from, name + " push button").has_value();
        }
        return false;
    }
    // Flat review of what the window shows, top to bottom: up from the keyboard's line to the
    // first, then down to the last, with what Orca says on the way down. A move past an end says
    // nothing. Qt hands a key to the window as well when the screen reader is slow to say that it
    // took it, as for the first review key, which makes the review: that one is Home, which does
    // nothing in the window, where Up (say this line) takes the keyboard to the previous button.
    std::vector<std::string> review() {
        const auto saidFor = [&](const std::string& name) {
            const std::size_t from = orca.mark();
            key(name);
            const auto end = orca.handled(from, name);
            EXPECT_TRUE(end) << "Orca did not handle " << name;
            return end ? orca.said(from, *end + 1) : std::vector<std::string>{};
        };
        int moves = 0;
        while (++moves < 80 && !saidFor("KP_Home").empty()) continue;
        std::vector<std::string> lines;
        for (moves = 0; moves < 80; ++moves) {
            const auto said = saidFor("KP_Page_Up");
            if (said.empty()) break;
            lines.insert(lines.end(), said.begin(), said.end());
        }
        return lines;
    }
    // The settings page reviewed whole: as it opens, and with the keyboard on its last row, which
    // scrolls it to its end.
    std::string reviewSettings() {
        std::vector<std::string> lines = review();
        EXPECT_TRUE(tabTo("Privacy policy")) << orca.transcript(0);
        const std::vector<std::string> end = review();
        lines.insert(lines.end(), end.begin(), end.end());
        std::string all;  // a wrapped note may be said line by line
        for (const std::string& line : lines) all += line + " ";
        return all;
    }
    void expectEveryText(const std::string& heard, const std::string& where) {
        std::string missed;
        for (const std::string& text : settingsTexts)
            if (heard.find(text) == std::string::npos) missed += "  \"" + text + "\"\n";
        EXPECT_EQ(missed, "") << where << ": flat review never reached these; it read:\n" << heard;
    }

    Listener listener;
    TempDir dir;
    std::unique_ptr<PipedChild> session;  // ends the desktop when it goes, after the companion
    std::map<std::string, std::string> environment;
    OrcaLog orca{dir.file("orca.log")};
    std::uint16_t port = freePort();
    Companion companion{listener.prefix.empty() ? REVEDOZOVEZ_EXE : listener.prefix.front()};
};

// The panel window, on a desktop that shows no tray: a failed keep-awake set-up is said; the
// settings page is read whole by flat review the first time it opens; a rescan says "Reading…" and
// its end once each while the keyboard stays on its row.
TEST_F(ScreenReader, ThePanelWindowIsHeardWholeAndItsChangesAreSaid) {
    start(false);
    ASSERT_TRUE(orca.await(0, "Vazezi Ruvuru")) << "the panel window did not open";
    // The set-up row takes the keyboard once the system has answered whether keep awake is set up.
    ASSERT_TRUE(waitUntil([&] {
        std::istringstream tree(
            run("/usr/bin/python3 " + quoted(desktopTools + "/walk.py") + " " + std::to_string(companion.pid())));
        for (std::string line; std::getline(tree, line);)
            if (line.find("\tpush button\tKeep awake\t") != std::string::npos && line.find("enabled") != std::string::npos)
                return true;
        return false;
    }, loadedWait));

    // Keep awake, with no system bus to set it up with.
    ASSERT_TRUE(tabTo("Keep awake")) << orca.transcript(0);
    std::size_t from = orca.mark();
    key("space");
    const auto failed = orca.await(from, "Keep awake isn't set up: ");
    ASSERT_TRUE(failed) << orca.transcript(from);

    ASSERT_TRUE(tabTo("Settings")) << orca.transcript(from);
    std::size_t settled = orca.mark();
    std::size_t count = 0;
    for (const std::string& line : orca.said(from, settled))
        count += line.find("Keep awake isn't set up: ") != std::string::npos;
    EXPECT_EQ(count, 1u) << orca.transcript(from);

    from = orca.mark();
    key("Return");
    ASSERT_TRUE(orca.await(from, "Settings heading")) << orca.transcript(from);
    expectEveryText(reviewSettings(), "the panel window");

    // A rescan, from its row.
    ASSERT_TRUE(tabTo("Rescan the last 3 days", "shift+Tab")) << orca.transcript(from);
    from = orca.mark();
    key("space");
    const auto reading = orca.await(from, "Reading\u2026");
    ASSERT_TRUE(reading) << orca.transcript(from);
    const auto ended = orca.await(*reading + 1, "Rescan the last 3 days");
    ASSERT_TRUE(ended) << orca.transcript(from);
    ASSERT_TRUE(tabTo("Re-read 30 days")) << orca.transcript(from);
    settled = orca.mark();
    std::size_t readings = 0, ends = 0;
    for (const std::string& line : orca.said(from, settled)) {
        readings += line.find("Reading\u2026") != std::string::npos;
        ends += line.find("Rescan the last 3 days") != std::string::npos;
    }
    EXPECT_EQ(readings, 1u) << orca.transcript(from);
    EXPECT_EQ(ends, 1u) << orca.transcript(from);
    const auto moves = orca.focused(from, *ended + 1);
    EXPECT_TRUE(moves.empty()) << "the keyboard moved while the rescan ran: " << moves.front();
}

// The tray's panel, a popup opened from the mark: its settings page is read whole by flat review
// the first time it opens.
TEST_F(ScreenReader, TheTraysPanelIsHeardWhole) {
    std::vector<std::string> argv = listener.prefix;
    for (const std::string& word : {std::string("/usr/bin/env"), "DBUS_SESSION_BUS_ADDRESS=" +
                                    environment["DBUS_SESSION_BUS_ADDRESS"], std::string(REVEDOZOVEZ_SNI_WATCHER),
                                    dir.file("tray")})
        argv.push_back(word);
    PipedChild watcher(argv, true);
    ASSERT_TRUE(waitUntil([&] { return std::filesystem::exists(dir.file("tray/ready")); }, loadedWait));
    start(true);
    const auto items = [&] { return fileText(dir.file("tray/items")).value_or(""); };
    ASSERT_TRUE(waitUntil([&] { return items().find('\n') != std::string::npos; }, loadedWait)) << "no tray item";
    run("dbus-send --session --print-reply --dest=" + items().substr(0, items().find('\n')) +
        " /StatusNotifierItem org.kde.StatusNotifierItem.Activate int32:300 int32:12");
    ASSERT_TRUE(orca.await(0, "Vazezi Ruvuru")) << "the tray's panel did not open";
    ASSERT_TRUE(tabTo("Settings")) << orca.transcript(0);
    const std::size_t from = orca.mark();
    key("Return");
    ASSERT_TRUE(orca.await(from, "Settings heading")) << orca.transcript(from);
    expectEveryText(reviewSettings(), "the tray's panel");
    companion.kill(SIGKILL);
}

}  // namespace
