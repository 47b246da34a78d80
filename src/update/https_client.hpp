// The one way the panel talks to the update server: an HTTPS GET that trusts
// only the root certificates it is given, follows no redirect, sends no
// header besides Host and hands the body to a sink as it arrives.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>

#include "velorn/result.hpp"

namespace velorn {

struct HttpsGet {
    std::string_view url;
    std::string_view trusted_ca_pem;          // PEM bundle; no other store is consulted
    std::chrono::milliseconds deadline;       // the whole exchange, name lookup and body included
    std::optional<std::uint64_t> body_limit;  // a longer body fails the request
};

// What a sink wants after a piece of the body: more of it, or nothing further
// (the transfer then stops and still counts as a success).
enum class Take { more, enough };
using BodySink = std::function<Result<Take>(std::string_view bytes)>;

// Keeps OpenSSL's state until the process is gone: the window may close, and
// the process exit, while a detached worker is still inside OpenSSL, which
// by default frees its tables in an exit handler under the worker's feet.
// Called on the window thread before the first worker starts, as the first
// use of OpenSSL; cheap after the first call.
void init_https();

// Called once, when the headers of a successful response (status 2xx) have
// arrived and before any of its body; a failure ends the transfer at once.
using AnswerHook = std::function<Result<void>()>;

// Fails with the client's description of a URL, name lookup, connection, TLS,
// deadline or HTTP failure (a final status other than 2xx: redirects are
// refused; a body in a content coding other than identity, which was not
// asked for), or with the hook's or the sink's own failure text as it stands.
// Interim 1xx replies before the final one are passed over, but not a 101.
// The sink is not called for the body of a refused reply.
Result<void> https_get(const HttpsGet& request, const BodySink& sink,
                       const AnswerHook& answered = {});

// The body whole, bounded by request.body_limit.
Result<std::string> https_get_body(const HttpsGet& request);

}  // namespace velorn
