#pragma once
#include "platform/process/Executor.hpp"

#include <QObject>

// The main loop on a desktop session: Qt's event loop. `post` and `postAfter` may be called
// from any thread; jobs run on the GUI thread, each thread's in the order it posted them.
// Timers start only on the GUI thread. Make it there, after the application object.
class QtMainLoop final : public Executor {
public:
    QtMainLoop() = default;
    void post(Job job) override;
    void postAfter(double seconds, Job job) override;
    bool isCurrent() const override;

private:
    QObject context_;  // lives on the GUI thread; jobs run in its thread
};
