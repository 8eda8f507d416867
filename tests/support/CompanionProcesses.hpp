#pragma once
#include <sys/types.h>

#include <string>
#include <vector>

// The companion's processes (an executable named "vazezi-ruvuru", the build's or an installed
// copy) running with HOME set to `home`: those a test started in its temporary HOME, whoever
// started them, and none of another test's.
std::vector<pid_t> companionsIn(const std::string& home);
