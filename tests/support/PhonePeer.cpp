#include "PhonePeer.hpp"

PhonePeer::PhonePeer()
    : child_({"/usr/bin/python3", std::string(REVEDOZOVEZ_PHONE) + "/phone.py", "serve"}) {}

PhonePeer::~PhonePeer() { (void)child_.send("{\"do\":\"quit\"}"); }

nlohmann::json PhonePeer::ask(const nlohmann::json& command, std::chrono::milliseconds timeout) {
    return child_.ask(command, timeout);
}

nlohmann::json PhonePeer::pair(const std::string& payload, const std::string& key) {
    nlohmann::json connect = {{"do", "connect"}, {"payload", payload}, {"host", "127.0.0.1"}};
    if (!key.empty()) connect["key"] = key;
    auto connected = ask(connect);
    if (connected.contains("error")) return connected;
    return ask({{"do", "hello"}});
}
