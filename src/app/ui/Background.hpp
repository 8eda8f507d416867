#pragma once
#include "platform/Executor.hpp"

#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>

// Runs `work` on `programs` and hands its result to `apply` on `main`, unless `owner` is gone
// by then.
template <class Result>
void offMainLoop(Executor& programs, Executor& main, QObject* owner, std::function<Result()> work,
                 std::function<void(Result)> apply) {
    programs.post([&main, guard = QPointer<QObject>(owner), work = std::move(work), apply = std::move(apply)] {
        auto result = std::make_shared<Result>(work());
        main.post([guard, result, apply] {
            if (guard) apply(*result);
        });
    });
}
