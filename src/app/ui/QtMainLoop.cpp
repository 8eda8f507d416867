#include "app/ui/QtMainLoop.hpp"

#include <QThread>
#include <QTimer>

#include <algorithm>
#include <cmath>

void QtMainLoop::post(Job job) {
    QMetaObject::invokeMethod(&context_, std::move(job), Qt::QueuedConnection);
}

void QtMainLoop::postAfter(double seconds, Job job) {
    const int ms = int(std::min(std::ceil(std::max(seconds, 0.0) * 1000), 2e9));
    if (isCurrent()) return QTimer::singleShot(ms, &context_, std::move(job));
    // From another thread the delay counts from when the GUI thread takes the job up.
    post([this, ms, job = std::move(job)]() mutable { QTimer::singleShot(ms, &context_, std::move(job)); });
}

bool QtMainLoop::isCurrent() const {
    return QThread::currentThread() == context_.thread();
}
