#include "platform/net/CurlHttp.hpp"

#include <curl/curl.h>

#include <memory>

namespace {

struct Received {
    std::string body;
    std::size_t cap = 0;
    bool tooLarge = false;
};

std::size_t receive(char* data, std::size_t size, std::size_t count, void* user) {
    auto& received = *static_cast<Received*>(user);
    const std::size_t bytes = size * count;
    if (bytes > received.cap - received.body.size()) {  // past the cap: curl stops
        received.tooLarge = true;
        return 0;
    }
    received.body.append(data, bytes);
    return bytes;
}

}  // namespace

void CurlHttp::globalInit() { curl_global_init(CURL_GLOBAL_DEFAULT); }

Http::Sent CurlHttp::send(const Request& request) {
    if (auto refused = refusal(request.url)) return {std::nullopt, std::move(*refused)};
    // The handle writes here until it is cleaned up, so the buffer outlives it.
    char error[CURL_ERROR_SIZE] = "";
    std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> url(curl_url(), curl_url_cleanup);
    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> handle(curl_easy_init(), curl_easy_cleanup);
    if (!url || !handle) return {std::nullopt, "no memory for a request"};
    if (const CURLUcode bad = curl_url_set(url.get(), CURLUPART_URL, request.url.c_str(), 0); bad != CURLUE_OK)
        return {std::nullopt, curl_url_strerror(bad)};

    CURL* curl = handle.get();
    Received received{.body = {}, .cap = request.maxAnswerBytes};
    curl_slist* headers = curl_slist_append(nullptr, "Expect:");  // send the body at once
    for (const auto& [name, value] : request.headers)
        if (auto* more = curl_slist_append(headers, (name + ": " + value).c_str())) headers = more;
    std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> headerList(headers, curl_slist_free_all);

    curl_easy_setopt(curl, CURLOPT_CURLU, url.get());
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "https,http");
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_VERBOSE, 0L);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, long(request.timeoutSeconds * 1000));
    curl_easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE, curl_off_t(request.maxAnswerBytes));
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headerList.get());
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, receive);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &received);
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error);
    // This computer's loopback is never reached through a proxy.
    curl_easy_setopt(curl, CURLOPT_NOPROXY, "127.0.0.1,::1,localhost");

    if (request.method == "GET") {
        curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
    } else if (request.method == "HEAD") {
        curl_easy_setopt(curl, CURLOPT_NOBODY, 1L);
    } else {
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, request.body.data());
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(request.body.size()));
        if (request.method != "POST") curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, request.method.c_str());
    }

    const CURLcode result = curl_easy_perform(curl);
    // A length announced past the cap stops curl before the body; a longer body stops it there.
    const bool tooLarge = result == CURLE_FILESIZE_EXCEEDED || (result == CURLE_WRITE_ERROR && received.tooLarge);
    // The buffer holds the details (host, port, certificate problem); the code's text is the fallback.
    if (result != CURLE_OK && !tooLarge) return {std::nullopt, *error ? error : curl_easy_strerror(result)};
    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    // A reply without an HTTP status.
    if (status == 0) return {std::nullopt, "HTTP 0"};
    if (tooLarge) return {Answer{status, {}, true}, {}};
    return {Answer{status, std::move(received.body)}, {}};
}
