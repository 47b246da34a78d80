#include "update/https_client.hpp"

#include <curl/curl.h>

#include <memory>
#include <mutex>
#include <string>

namespace velorn {
namespace {

constexpr long max_redirects = 5;

struct EasyDeleter {
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
using Easy = std::unique_ptr<CURL, EasyDeleter>;

// Where the write callback keeps what it learnt; the callback must not throw
// into libcurl, so every outcome is recorded here instead.
struct Transfer {
    const BodySink& sink;
    std::optional<std::uint64_t> limit;
    std::uint64_t received = 0;
    bool over_limit = false;
    bool sink_done = false;
    std::optional<std::string> sink_failure;
};

Result<Take> hand_to_sink(Transfer& transfer, std::string_view bytes) {
    try {
        return transfer.sink(bytes);
    } catch (const std::exception& error) {
        return fail(error.what());
    }
}

size_t on_body(char* data, size_t size, size_t count, void* user) {
    auto& transfer = *static_cast<Transfer*>(user);
    const size_t length = size * count;
    if (transfer.limit && length > *transfer.limit - transfer.received) {
        transfer.over_limit = true;
        return 0;
    }
    transfer.received += length;
    auto taken = hand_to_sink(transfer, std::string_view(data, length));
    if (!taken) {
        transfer.sink_failure = std::move(taken).take_error();
        return 0;
    }
    if (*taken == Take::enough) {
        transfer.sink_done = true;
        return 0;
    }
    return length;
}

// libcurl's own words for the failure, with the detail of its error buffer
// when that says more.
std::string description(CURLcode code, const char* detail) {
    std::string text = curl_easy_strerror(code);
    std::string_view more(detail);
    while (!more.empty() && (more.back() == '\n' || more.back() == '\r')) more.remove_suffix(1);
    if (!more.empty() && more != text) text += ": " + std::string(more);
    return text;
}

// Every option that keeps the exchange safe must take, or nothing is sent.
CURLcode configure(CURL* handle, const HttpsGet& request, Transfer& transfer, char* error_buffer) {
    curl_blob ca{const_cast<char*>(request.trusted_ca_pem.data()), request.trusted_ca_pem.size(),
                 CURL_BLOB_COPY};
    const std::string url(request.url);
    CURLcode code = CURLE_OK;
    auto set = [&](CURLoption option, auto value) {
        if (code == CURLE_OK) code = curl_easy_setopt(handle, option, value);
    };
    set(CURLOPT_ERRORBUFFER, error_buffer);
    set(CURLOPT_URL, url.c_str());
    set(CURLOPT_PROTOCOLS_STR, "https");
    set(CURLOPT_REDIR_PROTOCOLS_STR, "https");
    set(CURLOPT_FOLLOWLOCATION, 1L);
    set(CURLOPT_MAXREDIRS, max_redirects);
    // Only the given roots: no compiled-in bundle file or folder is consulted.
    set(CURLOPT_CAINFO, static_cast<char*>(nullptr));
    set(CURLOPT_CAPATH, static_cast<char*>(nullptr));
    set(CURLOPT_CAINFO_BLOB, &ca);
    set(CURLOPT_SSL_VERIFYPEER, 1L);
    set(CURLOPT_SSL_VERIFYHOST, 2L);
    set(CURLOPT_TIMEOUT_MS, static_cast<long>(request.deadline.count()));
    set(CURLOPT_FAILONERROR, 1L);
    // Workers run on their own threads; signals would reach the wrong one.
    set(CURLOPT_NOSIGNAL, 1L);
    if (request.body_limit)
        set(CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(*request.body_limit));
    set(CURLOPT_WRITEFUNCTION, on_body);
    set(CURLOPT_WRITEDATA, &transfer);
    return code;
}

}  // namespace

void init_https() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

Result<void> https_get(const HttpsGet& request, const BodySink& sink) {
    init_https();
    Easy handle(curl_easy_init());
    if (!handle) return fail(curl_easy_strerror(CURLE_FAILED_INIT));
    char error_buffer[CURL_ERROR_SIZE] = {};
    Transfer transfer{sink, request.body_limit, 0, false, false, std::nullopt};
    CURLcode code = configure(handle.get(), request, transfer, error_buffer);
    if (code == CURLE_OK) code = curl_easy_perform(handle.get());
    if (transfer.sink_failure) return fail(std::move(*transfer.sink_failure));
    if (transfer.over_limit) return fail(curl_easy_strerror(CURLE_FILESIZE_EXCEEDED));
    if (code == CURLE_OK || transfer.sink_done) return {};
    return fail(description(code, error_buffer));
}

Result<std::string> https_get_body(const HttpsGet& request) {
    std::string body;
    auto fetched = https_get(request, [&](std::string_view bytes) -> Result<Take> {
        body.append(bytes);
        return Take::more;
    });
    if (!fetched) return fail(fetched.error());
    return body;
}

}  // namespace velorn
