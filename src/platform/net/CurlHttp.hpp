#pragma once
#include "platform/net/Http.hpp"

// Http on libcurl: a fresh handle for every request, so nothing (cookies, connections, TLS
// sessions) outlives it. `curl_global_init` must have run once, in `main`, before any thread.
class CurlHttp final : public Http {
public:
    // libcurl's one-time set-up: call once in `main`, before any thread starts.
    static void globalInit();

    Sent send(const Request& request) override;
};
