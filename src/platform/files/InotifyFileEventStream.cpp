#include "platform/files/InotifyFileEventStream.hpp"

#include <poll.h>
#include <sys/stat.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <optional>
#include <set>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace {

// Events that mean a file's content or presence may have changed; never IN_ACCESS or IN_OPEN,
// so readers (our own ingestion included) cause no events. A folder watched for two reasons
// (in a tree, and on the way to a root) keeps both masks.
constexpr uint32_t renamed = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO;
constexpr uint32_t changes = IN_MODIFY | renamed;
constexpr uint32_t gone = IN_DELETE_SELF | IN_MOVE_SELF;
constexpr uint32_t folderMask = changes | gone | IN_ONLYDIR | IN_EXCL_UNLINK | IN_MASK_ADD;
// A folder on the way to a root: whether it goes (moved away, it takes the root with it), and
// whether the name the way leads through is made, removed or renamed: a link re-pointed, a folder
// put in a link's place, or for a missing root the next folder made.
constexpr uint32_t wayMask = gone | renamed | IN_ONLYDIR | IN_MASK_ADD;
constexpr int maxLinks = 40;

// The error of a folder that went between a look and a watch.
bool vanished(int error) { return error == ENOENT || error == ENOTDIR; }

// The way to the absolute path `root`: each existing folder from "/" down with the name looked up
// in it, symbolic links followed (the target of a dangling one is waited for; a folder may come
// twice, watched once). While the root is missing, the last name is the one waited for.
struct Way {
    struct Step {
        std::string folder;
        std::string name;
        bool operator==(const Step&) const = default;
    };
    std::vector<Step> steps;
    bool missing = false;
    bool operator==(const Way&) const = default;
};

// Puts the names of `path` on `rest`, to be walked before what it holds: the first name last.
void walkFirst(std::vector<std::string>& rest, std::string_view path) {
    while (!path.empty()) {
        const auto slash = path.rfind('/');
        if (slash + 1 < path.size()) rest.emplace_back(path.substr(slash + 1));
        path = path.substr(0, slash == std::string_view::npos ? 0 : slash);
    }
}

Way wayTo(const std::string& root) {
    std::vector<std::string> rest;  // names still to walk, the next one last
    walkFirst(rest, root);
    Way way;
    std::string at = "/";
    int links = 0;
    while (!rest.empty()) {
        const std::string name = std::move(rest.back());
        rest.pop_back();
        if (name == ".") continue;
        if (name == "..") {
            if (at != "/") at = at.substr(0, std::max<std::size_t>(at.rfind('/'), 1));
            continue;
        }
        way.steps.push_back({at, name});
        const std::string path = (at == "/" ? "" : at) + "/" + name;
        struct stat info {};
        if (::lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode) && ++links <= maxLinks) {
            std::string target(std::size_t(PATH_MAX), '\0');
            const ssize_t size = ::readlink(path.c_str(), target.data(), target.size());
            if (size > 0) {
                target.resize(std::size_t(size));
                if (target.starts_with('/')) at = "/";
                walkFirst(rest, target);
                continue;
            }
        }
        if (::stat(path.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
            way.missing = true;
            break;
        }
        at = path;
    }
    return way;
}

const char* const outOfWatches =
    "Out of inotify watches: some log folders are not watched (raise fs.inotify.max_user_watches)";

}  // namespace

struct InotifyFileEventStream::Shared : std::enable_shared_from_this<Shared> {
    Shared(Executor& executor, double seconds) : receiver(executor), latency(seconds) {}

    Executor& receiver;
    const double latency;
    int inotify = -1;
    int wake = -1;
    std::vector<std::string> roots;
    Filter filter;
    Batch batch;
    Appeared appeared;
    // Reader thread only once started: watch descriptor -> folder of a watched tree; each root ->
    // its way and the watch on each step's folder (minus the error where it has none).
    std::unordered_map<int, std::string> folders;
    struct Guard {
        Way way;
        std::vector<int> watches;
    };
    std::unordered_map<std::string, Guard> guards;
    // How many steps of the ways use each watch: a busy tree's events ask it at every event.
    std::unordered_map<int, int> wayUses;

    mutable std::mutex lock;
    std::set<std::string> pending;  // guarded by lock, as are the four below
    bool windowOpen = false;
    std::chrono::steady_clock::time_point lastBatch;  // when the last batch was handed over
    bool stopped = false;
    std::string state;

    void setState(std::string text) {
        std::lock_guard guard(lock);
        state = std::move(text);
    }

    void note(std::string path) {
        std::lock_guard guard(lock);
        pending.insert(std::move(path));
    }

    // The watch descriptor, or minus the error.
    int addWatch(const std::string& folder, uint32_t mask) {
        const int wd = inotify_add_watch(inotify, folder.c_str(), mask);
        if (wd >= 0) return wd;
        const int error = errno;
        if (error == ENOSPC) setState(outOfWatches);
        return -error;
    }

    bool onAWay(int wd) const { return wayUses.contains(wd); }

    // Watches `folder` and every folder below it; with `report`, also notes the files already
    // there (they may have been written before the watch existed). The folder's watch, or minus
    // the error when it is not watched.
    int watchTree(const std::string& folder, bool report) {
        const int wd = addWatch(folder, folderMask);
        if (wd < 0) return wd;
        folders[wd] = folder;
        std::error_code error;
        for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
            const std::string path = folder + "/" + it->path().filename().string();
            std::error_code kindError;
            if (it->is_symlink(kindError)) continue;
            if (it->is_directory(kindError))
                watchTree(path, report);
            else if (report && filter(path))
                note(path);
        }
        return wd;
    }

    // Lets go of the watches of `folder` and every folder below it, but those on a root's way.
    void letGo(const std::string& folder) {
        for (auto it = folders.begin(); it != folders.end();) {
            if (it->second != folder && !it->second.starts_with(folder + "/")) {
                ++it;
                continue;
            }
            if (!onAWay(it->first)) inotify_rm_watch(inotify, it->first);
            it = folders.erase(it);
        }
    }

    // Sets the watches on `root`'s way; those of its old way that nothing uses any more go.
    void guard(const std::string& root, Guard way) {
        for (const int wd : way.watches)
            if (wd >= 0) ++wayUses[wd];
        const Guard old = std::exchange(guards[root], std::move(way));
        for (const int wd : old.watches) {
            if (wd < 0 || --wayUses[wd] > 0) continue;
            wayUses.erase(wd);
            if (!folders.contains(wd)) inotify_rm_watch(inotify, wd);
        }
    }

    // Watches the folders on `root`'s way, and its tree when it exists, else waits for the next
    // folder on its way to appear. Once a root that was missing (`late`) is there, the receiver
    // is told, to read what it holds. False when it could not be watched.
    bool follow(const std::string& root, bool late) {
        for (;;) {
            const Way way = wayTo(root);
            Guard watched{way, {}};
            bool changed = false;
            for (std::size_t i = 0; i < way.steps.size() && !changed; ++i) {
                const int wd = addWatch(way.steps[i].folder, wayMask);
                watched.watches.push_back(wd);
                if (wd < 0 && vanished(-wd)) changed = true;
                else if (wd < 0 && way.missing && i + 1 == way.steps.size()) {
                    guard(root, {});
                    return false;
                }
                // A folder higher up that cannot be watched only costs noticing a change there.
            }
            if (changed) continue;
            guard(root, std::move(watched));
            // Changed between the look and the watches, it would tell nothing more: look again.
            if (way.missing) {
                if (wayTo(root) == way) return true;
                continue;
            }
            const int wd = watchTree(root, false);
            if (wd < 0 && vanished(-wd)) continue;
            if (wd < 0) return false;
            if (wayTo(root) != way) {
                letGo(root);
                continue;
            }
            if (late) announce(root);
            return true;
        }
    }

    // A root's folder went (deleted, or moved away with its tree, or a folder on its way did):
    // what was watched below it is let go, and it is followed again to where its path leads now.
    void lost(const std::string& root) {
        letGo(root);
        follow(root, true);
    }

    // An event of a folder on the way to roots: it went, or the name a way leads through there
    // changed (a link re-pointed or replaced, the next folder of a missing root made). Each root
    // on such a way is lost, but one whose way reads as it did: the events of a change the root
    // already followed (a link removed and made again comes as two).
    void onTheWay(const inotify_event& event) {
        const bool went = event.mask & (gone | IN_IGNORED);
        if (!went && (event.len == 0 || !(event.mask & renamed))) return;
        std::vector<std::string> moved;
        for (const auto& [root, guard] : guards) {
            bool touched = false;
            for (std::size_t i = 0; i < guard.watches.size() && !touched; ++i)
                touched = guard.watches[i] == event.wd && (went || guard.way.steps[i].name == event.name);
            if (touched && (went || wayTo(root) != guard.way)) moved.push_back(root);
        }
        for (const auto& root : moved) lost(root);
    }

    void announce(const std::string& root) {
        receiver.post([self = weak_from_this(), root] {
            auto shared = self.lock();
            if (!shared) return;
            {
                std::lock_guard guard(shared->lock);
                if (shared->stopped) return;
            }
            shared->appeared(root);
        });
    }

    // Opens the window unless one is open: its end hands over everything pending by then. The
    // window ends `latency` after the last batch, so a change after a quiet spell goes at once
    // and a busy writer still gives one batch per `latency`.
    void openWindow(const std::weak_ptr<Shared>& self) {
        double wait;
        {
            std::lock_guard guard(lock);
            if (windowOpen || pending.empty()) return;
            windowOpen = true;
            const std::chrono::duration<double> since = std::chrono::steady_clock::now() - lastBatch;
            wait = std::max(0.0, latency - since.count());
        }
        receiver.postAfter(wait, [self] {
            if (auto shared = self.lock()) shared->flush();
        });
    }

    void flush() {
        std::vector<std::string> paths;
        {
            std::lock_guard guard(lock);
            windowOpen = false;
            lastBatch = std::chrono::steady_clock::now();
            if (stopped) return;
            paths.assign(pending.begin(), pending.end());
            pending.clear();
        }
        if (!paths.empty()) batch(std::move(paths));
    }

    void handle(const inotify_event& event) {
        if (event.mask & IN_Q_OVERFLOW) {
            for (const auto& root : roots) {
                const Guard& guard = guards[root];
                if (guard.way.missing || wayTo(root) != guard.way) lost(root);
                else if (watchTree(root, true) < 0) follow(root, true);
            }
            return;
        }
        if (onAWay(event.wd)) onTheWay(event);
        auto folder = folders.find(event.wd);
        if (folder == folders.end()) return;
        if (event.mask & (gone | IN_IGNORED)) {
            const std::string path = folder->second;
            if (event.mask & IN_IGNORED) folders.erase(folder);
            if (std::find(roots.begin(), roots.end(), path) != roots.end()) lost(path);
            return;
        }
        if (event.len == 0) return;
        const std::string path = folder->second + "/" + event.name;
        if (event.mask & IN_ISDIR) {
            // Moved within the tree it is watched again under its new path; moved out, no more.
            // A deleted one's watches end by themselves, each with its IN_IGNORED.
            if (event.mask & IN_MOVED_FROM) letGo(path);
            if (event.mask & (IN_CREATE | IN_MOVED_TO)) watchTree(path, true);
        } else if (filter(path)) {
            note(path);
        }
    }
};

InotifyFileEventStream::InotifyFileEventStream(Executor& receiver, double latency)
    : shared_(std::make_shared<Shared>(receiver, latency)) {}

InotifyFileEventStream::~InotifyFileEventStream() {
    {
        std::lock_guard guard(shared_->lock);
        shared_->stopped = true;
    }
    if (reader_.joinable()) {
        uint64_t one = 1;
        [[maybe_unused]] auto written = ::write(shared_->wake, &one, sizeof one);
        reader_.join();
    }
    if (shared_->inotify >= 0) ::close(shared_->inotify);
    if (shared_->wake >= 0) ::close(shared_->wake);
}

bool InotifyFileEventStream::start(const std::vector<std::string>& roots, Filter filter, Batch batch,
                                   Appeared appeared) {
    auto& shared = *shared_;
    shared.inotify = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    shared.wake = eventfd(0, EFD_CLOEXEC);
    if (shared.inotify < 0 || shared.wake < 0) {
        shared.setState(std::string("Cannot watch the log folders: ") + std::strerror(errno));
        return false;
    }
    shared.roots = roots;
    shared.filter = std::move(filter);
    shared.batch = std::move(batch);
    shared.appeared = std::move(appeared);
    bool watching = false;
    for (const auto& root : roots) watching = shared.follow(root, false) || watching;
    if (!watching) return false;
    reader_ = std::thread([this] { read(); });
    return true;
}

std::string InotifyFileEventStream::state() const {
    std::lock_guard guard(shared_->lock);
    return shared_->state;
}

void InotifyFileEventStream::read() {
    auto& shared = *shared_;
    std::weak_ptr<Shared> self = shared_;
    alignas(inotify_event) char buffer[64 * 1024];
    pollfd fds[2] = {{shared.inotify, POLLIN, 0}, {shared.wake, POLLIN, 0}};
    for (;;) {
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            return;
        }
        if (fds[1].revents) return;
        for (;;) {
            ssize_t n = ::read(shared.inotify, buffer, sizeof buffer);
            if (n <= 0) break;  // drained (EAGAIN) or failed; poll tells again
            for (ssize_t at = 0; at < n;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                shared.handle(*event);
                at += ssize_t(sizeof(inotify_event) + event->len);
            }
        }
        shared.openWindow(self);
    }
}
