#include "update/https_client.hpp"

#include <curl/curl.h>

#include <cctype>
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

struct ListDeleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using HeaderList = std::unique_ptr<curl_slist, ListDeleter>;

// Where the callbacks keep what they learnt; a callback must not throw into
// libcurl, so every outcome is recorded here instead.
struct Transfer {
    const BodySink& sink;
    const AnswerHook& answered_hook;
    std::optional<std::uint64_t> limit;
    std::uint64_t received = 0;
    int status = 0;         // of the response whose headers are arriving
    bool location = false;  // that response names another place
    bool answered = false;  // the final response's headers are complete
    bool over_limit = false;
    bool sink_done = false;
    std::optional<std::string> own_failure;  // the hook's or the sink's, as it stands
};

template <typename Call>
auto guarded(Call call) -> decltype(call()) {
    try {
        return call();
    } catch (const std::exception& error) {
        return fail(error.what());
    }
}

Result<Take> hand_to_sink(Transfer& transfer, std::string_view bytes) {
    return guarded([&] { return transfer.sink(bytes); });
}

bool starts_with_ignoring_case(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(text[i])) != prefix[i]) return false;
    }
    return true;
}

// "HTTP/1.1 302 Found": the three digits after the first space.
int status_of(std::string_view status_line) {
    const auto space = status_line.find(' ');
    if (space == std::string_view::npos || status_line.size() < space + 4) return 0;
    int status = 0;
    for (std::size_t i = space + 1; i < space + 4; ++i) {
        if (status_line[i] < '0' || status_line[i] > '9') return 0;
        status = status * 10 + (status_line[i] - '0');
    }
    return status;
}

// libcurl passes the header lines of every response, redirects included, and
// an empty line after the last. The final response is the one that is
// neither informational, nor a redirect that will be followed, nor an error.
size_t on_header(char* data, size_t size, size_t count, void* user) {
    auto& transfer = *static_cast<Transfer*>(user);
    const size_t length = size * count;
    const std::string_view line(data, length);
    if (transfer.answered) return length;  // trailers after the body
    if (line.starts_with("HTTP/")) {
        transfer.status = status_of(line);
        transfer.location = false;
    } else if (starts_with_ignoring_case(line, "location:")) {
        transfer.location = true;
    } else if (line == "\r\n" || line == "\n") {
        const int status = transfer.status;
        const bool redirect = status >= 300 && status < 400 && transfer.location;
        if (status < 200 || status >= 400 || redirect) return length;
        transfer.answered = true;
        if (!transfer.answered_hook) return length;
        auto ready = guarded([&] { return transfer.answered_hook(); });
        if (!ready) {
            transfer.own_failure = ready.error();
            return 0;
        }
    }
    return length;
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
        transfer.own_failure = std::move(taken).take_error();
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
CURLcode configure(CURL* handle, const HttpsGet& request, Transfer& transfer, curl_slist* headers,
                   char* error_buffer) {
    // The bundle outlives the handle, which is cleaned up before https_get
    // returns; a copy per request would be 200 KB for nothing.
    curl_blob ca{const_cast<char*>(request.trusted_ca_pem.data()), request.trusted_ca_pem.size(),
                 CURL_BLOB_NOCOPY};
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
    // Nothing beyond what HTTP/1.1 requires: the list takes out the Accept
    // header that libcurl would add.
    set(CURLOPT_HTTPHEADER, headers);
    set(CURLOPT_HEADERFUNCTION, on_header);
    set(CURLOPT_HEADERDATA, &transfer);
    set(CURLOPT_WRITEFUNCTION, on_body);
    set(CURLOPT_WRITEDATA, &transfer);
    return code;
}

}  // namespace

void init_https() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

Result<void> https_get(const HttpsGet& request, const BodySink& sink, const AnswerHook& answered) {
    init_https();
    Easy handle(curl_easy_init());
    if (!handle) return fail(curl_easy_strerror(CURLE_FAILED_INIT));
    const HeaderList headers(curl_slist_append(nullptr, "Accept:"));
    if (!headers) return fail(curl_easy_strerror(CURLE_OUT_OF_MEMORY));
    char error_buffer[CURL_ERROR_SIZE] = {};
    Transfer transfer{sink,  answered, request.body_limit, 0, 0, false, false,
                      false, false,    std::nullopt};
    CURLcode code = configure(handle.get(), request, transfer, headers.get(), error_buffer);
    if (code == CURLE_OK) code = curl_easy_perform(handle.get());
    if (transfer.own_failure) return fail(std::move(*transfer.own_failure));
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
