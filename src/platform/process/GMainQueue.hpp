#pragma once
#include "platform/process/Executor.hpp"

#include <memory>
#include <string>

typedef struct _GMainContext GMainContext;

// An executor with one thread of its own that runs a GLib main loop on a context of its own,
// so that libraries built on GLib (AT-SPI) dispatch their callbacks there and nowhere else.
// Destruction stops the loop after the running job; jobs not yet run are dropped.
class GMainQueue final : public Executor {
public:
    explicit GMainQueue(const std::string& name);
    ~GMainQueue() override;
    GMainQueue(const GMainQueue&) = delete;
    GMainQueue& operator=(const GMainQueue&) = delete;

    void post(Job job) override;
    void postAfter(double seconds, Job job) override;
    bool isCurrent() const override;
    GMainContext* context() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};
