#include "ForeignLock.hpp"

#include "WaitUntil.hpp"

ForeignLock::ForeignLock(const std::string& path, const std::vector<std::string>& as,
                         const std::vector<std::string>& alsoOpen) {
    std::vector<std::string> argv = as;
    argv.insert(argv.end(), {"/usr/bin/python3", "-c",
                             "import fcntl, os, sys\n"
                             "besides = [os.open(other, os.O_PATH) for other in sys.argv[2:]]\n"
                             "held = open(sys.argv[1], 'a')\n"
                             "fcntl.flock(held, fcntl.LOCK_EX | fcntl.LOCK_NB)\n"
                             "print('held', flush=True)\n"
                             "sys.stdin.readline()\n",
                             path});
    argv.insert(argv.end(), alsoOpen.begin(), alsoOpen.end());
    child_ = std::make_unique<PipedChild>(argv);
    held_ = child_->line(loadedWait) == "held";
}
