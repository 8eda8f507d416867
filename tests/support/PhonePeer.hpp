#pragma once
#include "PipedChild.hpp"

#include <nlohmann/json.hpp>

#include <chrono>
#include <string>
#include <sys/types.h>

// The independent phone of tests/phone/phone.py, driven as a child process: each command is
// one JSON line on its standard input, each answer one JSON line on its standard output.
// See phone.py for the commands ("connect", "hello", "sync", "frame", "push", ...).
class PhonePeer {
public:
    PhonePeer();
    ~PhonePeer();
    PhonePeer(const PhonePeer&) = delete;
    PhonePeer& operator=(const PhonePeer&) = delete;

    // Sends one command and waits for its answer; {"error": "no answer"} when the peer says
    // nothing within `timeout` or has gone.
    nlohmann::json ask(const nlohmann::json& command,
                       std::chrono::milliseconds timeout = std::chrono::seconds(60));

    // connect + hello over loopback with the payload's key (or `key` when given).
    nlohmann::json pair(const std::string& payload, const std::string& key = "");

private:
    PipedChild child_;
};
