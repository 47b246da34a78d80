// The one way the panel talks to the update server: an HTTPS GET that trusts
// only the root certificates it is given, follows redirects only to HTTPS,
// sends no header of its own and hands the body to a sink as it arrives.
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
    std::chrono::milliseconds deadline;       // the whole exchange, body included
    std::optional<std::uint64_t> body_limit;  // a longer body fails the request
};

// What a sink wants after a piece of the body: more of it, or nothing further
// (the transfer then stops and still counts as a success).
enum class Take { more, enough };
using BodySink = std::function<Result<Take>(std::string_view bytes)>;

// Makes libcurl ready for use from any thread; cheap after the first call.
void init_https();

// Called once, when the headers of the final response (not a redirect, status
// below 400) have arrived and before any of its body; a failure ends the
// transfer at once.
using AnswerHook = std::function<Result<void>()>;

// Fails with the client's description of a transport, TLS, deadline or HTTP
// status (400 and above) failure, or with the hook's or the sink's own failure
// text as it stands. The sink is not called for the bodies of redirects or
// error replies.
Result<void> https_get(const HttpsGet& request, const BodySink& sink,
                       const AnswerHook& answered = {});

// The body whole, bounded by request.body_limit.
Result<std::string> https_get_body(const HttpsGet& request);

}  // namespace velorn
