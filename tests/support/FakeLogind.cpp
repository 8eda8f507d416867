#include "FakeLogind.hpp"

#include <gtest/gtest.h>

FakeLogind::FakeLogind() {
    if (bus_.address().empty()) return;
    fake_ = std::make_unique<PipedChild>(
        std::vector<std::string>{"/usr/bin/python3", std::string(REVEDOZOVEZ_LOGIND) + "/fake_logind.py", address()});
    auto hello = fake_->line(std::chrono::seconds(20));
    ready_ = hello && nlohmann::json::parse(*hello, nullptr, false).value("ready", false);
    if (!ready_) ADD_FAILURE() << "the fake logind did not start: " << hello.value_or("(nothing)");
}

FakeLogind::~FakeLogind() = default;

nlohmann::json FakeLogind::ask(const nlohmann::json& command) {
    std::lock_guard guard(mutex_);
    if (!fake_) return {{"error", "no fake logind"}};
    return fake_->ask(command, std::chrono::seconds(20));
}

std::vector<nlohmann::json> FakeLogind::locks(const std::string& who, const std::string& mode) {
    std::vector<nlohmann::json> found;
    for (const auto& lock : state().value("inhibitors", nlohmann::json::array()))
        if (lock.value("who", "") == who && lock.value("mode", "") == mode) found.push_back(lock);
    return found;
}
