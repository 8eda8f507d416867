#include "platform/InotifyFileEventStream.hpp"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <set>
#include <unordered_map>

namespace {

// Events that mean a file's content or presence may have changed; never IN_ACCESS or IN_OPEN,
// so readers (our own ingestion included) cause no events.
constexpr uint32_t changes = IN_MODIFY | IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO;
constexpr uint32_t folderMask = changes | IN_ONLYDIR | IN_EXCL_UNLINK;

const char* const outOfWatches =
    "Out of inotify watches: some log folders are not watched (raise fs.inotify.max_user_watches)";

}  // namespace

struct InotifyFileEventStream::Shared {
    Shared(Executor& executor, double seconds) : receiver(executor), latency(seconds) {}

    Executor& receiver;
    const double latency;
    int inotify = -1;
    int wake = -1;
    std::vector<std::string> roots;
    Filter filter;
    Batch batch;
    std::unordered_map<int, std::string> folders;  // watch descriptor -> folder; reader thread only once started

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

    // Watches `folder` and every folder below it; with `report`, also notes the files already
    // there (they may have been written before the watch existed). False when not watched.
    bool watchTree(const std::string& folder, bool report) {
        int wd = inotify_add_watch(inotify, folder.c_str(), folderMask);
        if (wd < 0) {
            if (errno == ENOSPC) setState(outOfWatches);
            return false;
        }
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
            for (const auto& root : roots) watchTree(root, true);
            return;
        }
        auto folder = folders.find(event.wd);
        if (folder == folders.end()) return;
        if (event.mask & IN_IGNORED) {
            folders.erase(folder);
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

bool InotifyFileEventStream::start(const std::vector<std::string>& roots, Filter filter, Batch batch) {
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
    bool watching = false;
    for (const auto& root : roots) watching = shared.watchTree(root, false) || watching;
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
