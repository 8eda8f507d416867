#include "HeldA11yLauncher.hpp"

#include <systemd/sd-bus.h>

HeldA11yLauncher::HeldA11yLauncher()
    : names_({"org.a11y.Bus"}, [this](sd_bus_message* call) {
          const std::string member = sd_bus_message_get_member(call);
          std::unique_lock lock(mutex_);
          ++calls_[member];
          // Held on the owner's thread: the calls after it wait in the bus's queue meanwhile.
          released_.wait(lock, [this] { return answering_ || ending_; });
          if (ending_) return true;
          ++answered_;
          if (member == "GetAddress") sd_bus_reply_method_return(call, "s", busAddress_.c_str());
          else if (member == "Get") sd_bus_reply_method_return(call, "v", "b", 1);
          else sd_bus_reply_method_return(call, "");
          return true;
      }) {}

HeldA11yLauncher::~HeldA11yLauncher() {
    std::lock_guard lock(mutex_);
    ending_ = true;
    released_.notify_all();
}

int HeldA11yLauncher::calls(const std::string& member) const {
    std::lock_guard lock(mutex_);
    const auto found = calls_.find(member);
    return found == calls_.end() ? 0 : found->second;
}

int HeldA11yLauncher::answered() const {
    std::lock_guard lock(mutex_);
    return answered_;
}

void HeldA11yLauncher::answer(const std::string& busAddress) {
    std::lock_guard lock(mutex_);
    busAddress_ = busAddress;
    answering_ = true;
    released_.notify_all();
}
