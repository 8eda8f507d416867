#pragma once
#include <string>

// What a shell command line prints on standard output (tests only: zbarimg, file checks).
std::string shellOutput(const std::string& command);
