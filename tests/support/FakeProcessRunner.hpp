#pragma once
#include "platform/process/ProcessRunner.hpp"

#include <deque>
#include <mutex>

// Records every call and answers from a script per program path: scripted results are used
// in order and the last one keeps answering; an unscripted program behaves as one that
// cannot be started, (false, ""). `sh` answers the result's `ok`.
class FakeProcessRunner final : public ProcessRunner {
public:
    struct Call {
        bool captured = false;  // run or output (true), or sh (false)
        std::string path;
        std::vector<std::string> arguments;
        std::map<std::string, std::string> environment;
        bool errorsDiscarded = false;  // output: only standard output was asked for
    };

    bool sh(const std::string& path, const std::vector<std::string>& arguments) override;
    Result run(const std::string& path, const std::vector<std::string>& arguments,
               const std::map<std::string, std::string>& environment = {}) override;
    Result output(const std::string& path, const std::vector<std::string>& arguments) override;

    void script(const std::string& path, Result result);
    std::vector<Call> calls() const;

private:
    Result answer(Call call);

    mutable std::mutex mutex_;
    std::map<std::string, std::deque<Result>> scripts_;
    std::vector<Call> calls_;
};
