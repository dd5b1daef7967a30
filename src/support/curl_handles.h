#pragma once
// Owner types for libcurl handles, so that nothing frees them by hand.

#include <memory>

struct curl_slist;
struct Curl_URL;

namespace tarnel {

/// Frees an easy handle (`CURL*`, which libcurl declares as `void*`).
struct CurlEasyDeleter {
    void operator()(void* handle) const noexcept;
};
/// Frees a header list built with `curl_slist_append`.
struct CurlSlistDeleter {
    void operator()(curl_slist* list) const noexcept;
};
/// Frees a URL handle (`CURLU*`).
struct CurlUrlDeleter {
    void operator()(Curl_URL* url) const noexcept;
};
/// Frees text that libcurl allocated (`curl_free`).
struct CurlTextDeleter {
    void operator()(char* text) const noexcept;
};

using CurlEasy = std::unique_ptr<void, CurlEasyDeleter>;
using CurlSlist = std::unique_ptr<curl_slist, CurlSlistDeleter>;
using CurlUrl = std::unique_ptr<Curl_URL, CurlUrlDeleter>;
using CurlText = std::unique_ptr<char, CurlTextDeleter>;

}  // namespace tarnel
