#pragma once
#include "platform/process/Executor.hpp"
#include "platform/files/FileEventStream.hpp"

#include <memory>
#include <string>
#include <thread>

// The file-event stream on inotify. A reader thread of its own drains the kernel's queue as
// fast as it can into a pending set, so a busy receiver never makes the kernel drop events;
// the set goes to the receiver's executor when the window closes, `latency` after the last
// batch (at once after a quiet spell). Only changing events are watched, so reading a file
// (ours or anyone's) reports nothing. When the kernel's queue overflowed all the same, every
// file below the roots that passes the filter is reported once. Each folder on a root's way is
// watched too, for whether it goes or the name the way takes there changes: a folder moved away
// takes the watched tree with it, a link re-pointed or replaced leads elsewhere, and the root is
// followed again to where its path now leads, told as appeared. A missing root waits on the
// nearest folder on its way, which follows it down as its folders are made (through symbolic
// links).
class InotifyFileEventStream final : public FileEventStream {
public:
    // `receiver` runs the batches; `latency` is the window in seconds.
    explicit InotifyFileEventStream(Executor& receiver, double latency = 0.3);
    ~InotifyFileEventStream() override;
    InotifyFileEventStream(const InotifyFileEventStream&) = delete;
    InotifyFileEventStream& operator=(const InotifyFileEventStream&) = delete;

    bool start(const std::vector<std::string>& roots, Filter filter, Batch batch, Appeared appeared) override;
    std::string state() const override;

private:
    struct Shared;

    void read();

    std::shared_ptr<Shared> shared_;
    std::thread reader_;
};
