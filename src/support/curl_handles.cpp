/*
 * Each deleter hands its libcurl handle type to the matching libcurl free function, so the
 * unique_ptr aliases release them when they are destroyed.
 */
#include "support/curl_handles.h"

#include <curl/curl.h>

namespace tarnel {

void CurlEasyDeleter::operator()(void* handle) const noexcept {
    curl_easy_cleanup(handle);
}
void CurlSlistDeleter::operator()(curl_slist* list) const noexcept {
    curl_slist_free_all(list);
}
void CurlUrlDeleter::operator()(Curl_URL* url) const noexcept {
    curl_url_cleanup(url);
}
void CurlTextDeleter::operator()(char* text) const noexcept {
    curl_free(text);
}

}  // namespace tarnel
