#include "platform/net/Http.hpp"

#include <curl/curl.h>

#include <memory>

namespace {

std::optional<std::string> part(CURLU* url, CURLUPart which) {
    char* text = nullptr;
    if (curl_url_get(url, which, &text, 0) != CURLUE_OK || !text) return std::nullopt;
    std::string value = text;
    curl_free(text);
    return value;
}

}  // namespace

std::optional<std::string> Http::refusal(std::string_view text) {
    std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> url(curl_url(), curl_url_cleanup);
    if (!url) return "no memory to read the URL";
    // Only absolute URLs with a scheme named in the text: "example.com" is not taken as http.
    if (curl_url_set(url.get(), CURLUPART_URL, std::string(text).c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK)
        return "not a URL";
    const auto scheme = part(url.get(), CURLUPART_SCHEME);
    if (!scheme) return "not a URL";
    if (*scheme != "https" && *scheme != "http") return "not https";
    const auto host = part(url.get(), CURLUPART_HOST);
    if (!host || host->empty()) return "not a URL";
    if (*scheme == "https") return std::nullopt;
    if (*host == "127.0.0.1" || *host == "[::1]" || *host == "localhost") return std::nullopt;
    return "plain http to a host other than this computer";
}
