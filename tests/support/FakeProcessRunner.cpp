#include "FakeProcessRunner.hpp"

bool FakeProcessRunner::sh(const std::string& path, const std::vector<std::string>& arguments) {
    return answer({false, path, arguments, {}}).ok;
}

ProcessRunner::Result FakeProcessRunner::run(const std::string& path, const std::vector<std::string>& arguments,
                                             const std::map<std::string, std::string>& environment) {
    return answer({true, path, arguments, environment});
}

ProcessRunner::Result FakeProcessRunner::output(const std::string& path, const std::vector<std::string>& arguments) {
    return answer({true, path, arguments, {}, true});
}

void FakeProcessRunner::script(const std::string& path, Result result) {
    std::lock_guard lock(mutex_);
    scripts_[path].push_back(std::move(result));
}

std::vector<FakeProcessRunner::Call> FakeProcessRunner::calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
}

ProcessRunner::Result FakeProcessRunner::answer(Call call) {
    std::lock_guard lock(mutex_);
    auto& results = scripts_[call.path];
    calls_.push_back(std::move(call));
    if (results.empty()) return {};
    Result result = results.front();
    if (results.size() > 1) results.pop_front();
    return result;
}
