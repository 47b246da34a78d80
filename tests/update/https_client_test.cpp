/*
 * Runs https_get and https_get_body against the local HTTPS server and checks what goes out, when
 * the callbacks run and how a transfer ends. Each test puts a file under its own "client/" name
 * into the served_updates() fixture, builds a request with get(), then examines the result, the
 * sink's calls or the server's log. The fixture comes back by reference and its log covers all
 * requests so far, so the distinct names are what keep one test's traffic apart from another's.
 */
#include "update/https_client.hpp"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "served_updates.hpp"

namespace velorn {
namespace {

using test::served_updates;

HttpsGet get(const std::string& url, const UpdateSettings& settings) {
    return {url, settings.trusted_ca_pem, std::chrono::seconds(60), std::nullopt};
}

// Only the Host header HTTP/1.1 requires goes out; the server logs the names
// of the headers it received.
TEST(HttpsClient, SendsOnlyTheHostHeader) {
    auto& served = served_updates();
    served.put("client/headers.bin", "x");

    ASSERT_TRUE(
        https_get_body(get(served.url("client/headers.bin"), served.server.settings())).ok());

    std::istringstream log(served.server.requests());
    int requests = 0;
    for (std::string line; std::getline(log, line);) {
        // Other requests may already be in the log, so only lines naming this test's file count.
        if (line.find("client/headers.bin") == std::string::npos) continue;
        ++requests;
        // Header names are joined by commas, so the text after the last space is the whole list:
        // "Host" passes, while a list such as "Host,Accept" would not.
        EXPECT_EQ(line.substr(line.rfind(' ') + 1), "Host") << line;
    }
    // Without this count the loop would also pass on a log with no matching line.
    EXPECT_EQ(requests, 1);
}

// The hook runs once, for a successful response's headers, before any of
// the body; not at all for a redirect or an error reply. Its failure ends the
// transfer with its own text.
TEST(HttpsClient, TheAnswerHookRunsOnceBeforeTheFinalBody) {
    auto& served = served_updates();
    served.put("client/answered.bin", "body");
    struct Case {
        const char* name;
        const char* fault;
        bool hook_fails;
        std::vector<std::string> events;
        const char* outcome;  // "" for success, else the start of the failure text
    } cases[] = {
        {"plain", "", false, {"answered", "body"}, ""},
        {"redirect", "_redirect", false, {}, "HTTP 302 Found (redirects are not followed)"},
        {"error reply", "_404", false, {}, "HTTP 404 Not Found"},
        {"hook fails", "", true, {"answered"}, "своя причина"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> events;
        auto fetched = https_get(
            get(served.url("client/answered.bin", c.fault), served.server.settings()),
            [&](std::string_view) -> Result<Take> {
                // The body may come in several pieces; a run of them is noted as one "body", so
                // the expected lists do not depend on how the bytes were split.
                if (events.empty() || events.back() != "body") events.push_back("body");
                return Take::more;
            },
            [&]() -> Result<void> {
                events.push_back("answered");
                if (c.hook_fails) return fail("своя причина");
                return {};
            });
        EXPECT_EQ(events, c.events);
        if (*c.outcome == '\0') {
            EXPECT_TRUE(fetched.ok()) << fetched.error();
        } else {
            ASSERT_FALSE(fetched.ok());
            // rfind with position 0 can match only at the start, so this is a prefix check and
            // further text may follow the status.
            EXPECT_EQ(fetched.error().rfind(c.outcome, 0), 0u) << fetched.error();
        }
    }
}

TEST(HttpsClient, ASinkThatHasEnoughEndsTheTransferAsASuccess) {
    auto& served = served_updates();
    served.put("client/large.bin", std::string(4'000'000, 'a'));
    std::vector<std::size_t> pieces;

    auto fetched = https_get(get(served.url("client/large.bin"), served.server.settings()),
                             [&](std::string_view bytes) -> Result<Take> {
                                 pieces.push_back(bytes.size());
                                 return Take::enough;
                             });

    ASSERT_TRUE(fetched.ok()) << fetched.error();
    // The sink is not called again after Take::enough. Four million bytes make it unlikely that
    // the first piece already held the whole file, which would let this pass without an early end.
    EXPECT_EQ(pieces.size(), 1u);
}

// The error is compared whole, so a prefix or suffix added by the client would fail here.
TEST(HttpsClient, ASinkFailureIsReportedAsItStands) {
    auto& served = served_updates();
    served.put("client/refused.bin", "body");

    auto fetched = https_get(get(served.url("client/refused.bin"), served.server.settings()),
                             [](std::string_view) -> Result<Take> { return fail("своя причина"); });

    ASSERT_FALSE(fetched.ok());
    EXPECT_EQ(fetched.error(), "своя причина");
}

TEST(HttpsClient, BodyLimitIsInclusive) {
    auto& served = served_updates();
    served.put("client/limited.bin", std::string(1000, 'b'));
    // The URL and settings are named variables, so they outlive both transfers made with the one
    // request.
    const std::string url = served.url("client/limited.bin");
    const UpdateSettings settings = served.server.settings();
    auto request = get(url, settings);

    request.body_limit = 1000;
    EXPECT_TRUE(https_get_body(request).ok());

    // The body has 1000 bytes: a limit of 1000 lets it through, and 999 is one byte too few.
    request.body_limit = 999;
    auto over = https_get_body(request);
    ASSERT_FALSE(over.ok());
    EXPECT_EQ(over.error(), "body limit exceeded");
}

}  // namespace
}  // namespace velorn
