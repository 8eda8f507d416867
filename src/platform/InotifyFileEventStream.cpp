#include "platform/InotifyFileEventStream.hpp"

#include <poll.h>
#include <sys/stat.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <optional>
#include <set>
#include <string_view>
#include <unordered_map>

namespace {

// Events that mean a file's content or presence may have changed; never IN_ACCESS or IN_OPEN,
// so readers (our own ingestion included) cause no events. A folder watched for two reasons
// (in a tree, and on the way to a missing root) keeps both masks.
constexpr uint32_t changes = IN_MODIFY | IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO;
constexpr uint32_t gone = IN_DELETE_SELF | IN_MOVE_SELF;
constexpr uint32_t folderMask = changes | gone | IN_ONLYDIR | IN_EXCL_UNLINK | IN_MASK_ADD;
// A folder on the way to a missing root: only what could make the next folder appear, or this one go.
constexpr uint32_t wayMask = IN_CREATE | IN_MOVED_TO | gone | IN_ONLYDIR | IN_MASK_ADD;

bool isFolder(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// The deepest existing folder on the way to `root`: the root itself when it exists.
std::string nearestFolder(const std::string& root) {
    std::string path = root;
    while (!isFolder(path)) {
        const auto slash = path.rfind('/');
        if (slash == std::string::npos) return ".";
        if (slash == 0) return "/";
        path.resize(slash);
    }
    return path;
}

// The name of the entry of `folder` that lies on the way to `root` below it.
std::string_view nextName(std::string_view folder, std::string_view root) {
    std::string_view below = root.substr(folder == "/" ? 1 : folder.size() + 1);
    return below.substr(0, below.find('/'));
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
    // Reader thread only once started: watch descriptor -> folder of a watched tree; the same for
    // a folder on the way to a missing root; each missing root -> the watch it waits on.
    std::unordered_map<int, std::string> folders;
    std::unordered_map<int, std::string> ways;
    std::unordered_map<std::string, int> waiting;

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

    int addWatch(const std::string& folder, uint32_t mask) {
        const int wd = inotify_add_watch(inotify, folder.c_str(), mask);
        if (wd < 0 && errno == ENOSPC) setState(outOfWatches);
        return wd;
    }

    // Watches `folder` and every folder below it; with `report`, also notes the files already
    // there (they may have been written before the watch existed). False when not watched.
    bool watchTree(const std::string& folder, bool report) {
        const int wd = addWatch(folder, folderMask);
        if (wd < 0) return false;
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
        return true;
    }

    // Watches `root`'s tree when it exists, else the nearest folder on its way, for it to appear.
    // Once a root that was missing (`late`) is there, the receiver is told, to read what it holds.
    // False when neither could be watched.
    bool follow(const std::string& root, bool late) {
        for (;;) {
            const std::string folder = nearestFolder(root);
            if (folder == root) {
                if (!watchTree(root, false)) return false;
                wait(root, std::nullopt);
                if (late) announce(root);
                return true;
            }
            const int wd = addWatch(folder, wayMask);
            if (wd < 0) return false;
            ways[wd] = folder;
            wait(root, wd);
            // Made between the look and the watch, it would tell nothing more: look again.
            if (nearestFolder(root) == folder) return true;
        }
    }

    // Makes `root` wait on `wd` (or on nothing); a watch on the way that nothing waits on goes.
    void wait(const std::string& root, std::optional<int> wd) {
        const auto was = waiting.find(root);
        const std::optional<int> old = was == waiting.end() ? std::nullopt : std::optional(was->second);
        if (wd) waiting[root] = *wd;
        else if (was != waiting.end()) waiting.erase(was);
        if (!old || old == wd) return;
        for (const auto& [other, on] : waiting)
            if (on == *old) return;
        ways.erase(*old);
        if (!folders.contains(*old)) inotify_rm_watch(inotify, *old);
    }

    // An event of a folder on the way to missing roots: the next folder of one appeared (one
    // level nearer), or this folder went (up again).
    void onTheWay(const inotify_event& event) {
        const std::string folder = ways.at(event.wd);
        const bool went = event.mask & (gone | IN_IGNORED);
        if (!went && (event.len == 0 || !(event.mask & (IN_CREATE | IN_MOVED_TO)))) return;
        std::vector<std::string> moved;
        for (const auto& [root, on] : waiting)
            if (on == event.wd && (went || nextName(folder, root) == event.name)) moved.push_back(root);
        if (event.mask & IN_IGNORED) ways.erase(event.wd);
        for (const auto& root : moved) follow(root, true);
    }

    // A root's own folder went (deleted, or moved away with its tree): what was watched below it
    // is let go, and the root waits for its successor.
    void lost(const std::string& root) {
        for (auto it = folders.begin(); it != folders.end();) {
            if (it->second != root && !it->second.starts_with(root + "/")) {
                ++it;
                continue;
            }
            if (!ways.contains(it->first)) inotify_rm_watch(inotify, it->first);
            it = folders.erase(it);
        }
        follow(root, true);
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
                if (waiting.contains(root)) follow(root, true);
                else watchTree(root, true);
            }
            return;
        }
        if (ways.contains(event.wd)) onTheWay(event);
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
