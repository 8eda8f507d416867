#pragma once
#include <string>

class ProcessRunner;
class Summarizer;

namespace Recap {

// What every entry of the day recap works with, handed in rather than found: the summarizer
// (with its store and calendar), the runner that starts git, and the user's home folder.
struct Context {
    const Summarizer& summarizer;
    ProcessRunner& runner;
    std::string home;
};

}  // namespace Recap
