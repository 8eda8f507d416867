#include "platform/process/MainLoop.hpp"

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/signal_set.hpp>
#include <boost/asio/steady_timer.hpp>

#include <chrono>
#include <map>

namespace asio = boost::asio;

struct MainLoop::Impl {
    asio::io_context io;
    asio::executor_work_guard<asio::io_context::executor_type> keepRunning = asio::make_work_guard(io);
    std::map<int, std::unique_ptr<asio::signal_set>> signals;

    void awaitSignal(asio::signal_set& set, Job job) {
        set.async_wait([this, &set, job = std::move(job)](const boost::system::error_code& error, int) {
            if (error) return;
            job();
            awaitSignal(set, job);
        });
    }
};

MainLoop::MainLoop() : impl_(std::make_unique<Impl>()) {}

MainLoop::~MainLoop() = default;

void MainLoop::run() {
    impl_->io.restart();
    impl_->io.run();
}

void MainLoop::stop() { impl_->io.stop(); }

void MainLoop::onSignal(int signalNumber, Job job) {
    auto& set = impl_->signals[signalNumber];
    set = std::make_unique<asio::signal_set>(impl_->io, signalNumber);
    impl_->awaitSignal(*set, std::move(job));
}

void MainLoop::post(Job job) { asio::post(impl_->io, std::move(job)); }

void MainLoop::postAfter(double seconds, Job job) {
    const auto deadline = std::chrono::steady_clock::now() +
        std::chrono::duration_cast<std::chrono::steady_clock::duration>(
            std::chrono::duration<double>(seconds > 0 ? seconds : 0));
    // The timer is made on the loop's own thread; the deadline counts from this call.
    asio::post(impl_->io, [&io = impl_->io, deadline, job = std::move(job)]() mutable {
        auto timer = std::make_shared<asio::steady_timer>(io, deadline);
        timer->async_wait([timer, job = std::move(job)](const boost::system::error_code& error) {
            if (!error) job();
        });
    });
}

bool MainLoop::isCurrent() const { return impl_->io.get_executor().running_in_this_thread(); }
