#include "platform/process/GMainQueue.hpp"

#include <glib.h>

#include <thread>

struct GMainQueue::Impl {
    GMainContext* context = g_main_context_new();
    GMainLoop* loop = g_main_loop_new(context, FALSE);
    std::thread thread;
};

namespace {

gboolean runJob(gpointer data) {
    (*static_cast<Executor::Job*>(data))();
    return G_SOURCE_REMOVE;
}

void dropJob(gpointer data) { delete static_cast<Executor::Job*>(data); }

}  // namespace

GMainQueue::GMainQueue(const std::string& name) : impl_(std::make_unique<Impl>()) {
    impl_->thread = std::thread([impl = impl_.get(), name] {
        pthread_setname_np(pthread_self(), name.substr(0, 15).c_str());
        g_main_context_push_thread_default(impl->context);
        g_main_loop_run(impl->loop);
        g_main_context_pop_thread_default(impl->context);
    });
}

GMainQueue::~GMainQueue() {
    // Quit from the loop's own thread: a quit before the loop started running would be lost.
    post([loop = impl_->loop] { g_main_loop_quit(loop); });
    impl_->thread.join();
    g_main_loop_unref(impl_->loop);
    g_main_context_unref(impl_->context);
}

void GMainQueue::post(Job job) { postAfter(0, std::move(job)); }

void GMainQueue::postAfter(double seconds, Job job) {
    GSource* source = seconds > 0 ? g_timeout_source_new(guint(seconds * 1000 + 0.5)) : g_idle_source_new();
    g_source_set_priority(source, G_PRIORITY_DEFAULT);
    g_source_set_callback(source, runJob, new Job(std::move(job)), dropJob);
    g_source_attach(source, impl_->context);
    g_source_unref(source);
}

bool GMainQueue::isCurrent() const { return g_main_context_is_owner(impl_->context); }

GMainContext* GMainQueue::context() const { return impl_->context; }
