#include "update/https_client.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "served_updates.hpp"

namespace velorn {
namespace {

using test::served_updates;

HttpsGet get(const std::string& url, const UpdateSettings& settings) {
    return {url, settings.trusted_ca_pem, std::chrono::seconds(60), std::nullopt};
}

TEST(HttpsClient, FollowsARedirectThatStaysOnHttps) {
    auto& served = served_updates();
    served.put("client/redirected.bin", "moved body");
    const auto settings = served.server.settings();

    auto body = https_get_body(get(served.url("client/redirected.bin", "_redirect"), settings));

    ASSERT_TRUE(body.ok()) << body.error();
    EXPECT_EQ(*body, "moved body");
}

TEST(HttpsClient, SendsNoUserAgent) {
    auto& served = served_updates();
    served.put("client/agent.bin", "x");

    ASSERT_TRUE(https_get_body(get(served.url("client/agent.bin"), served.server.settings())).ok());

    EXPECT_NE(served.server.requests().find("GET /client/agent.bin -\n"), std::string::npos);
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
    EXPECT_EQ(pieces.size(), 1u);
}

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
    const std::string url = served.url("client/limited.bin");
    const UpdateSettings settings = served.server.settings();
    auto request = get(url, settings);

    request.body_limit = 1000;
    EXPECT_TRUE(https_get_body(request).ok());

    request.body_limit = 999;
    auto over = https_get_body(request);
    ASSERT_FALSE(over.ok());
    EXPECT_EQ(over.error(), "Maximum file size exceeded");
}

}  // namespace
}  // namespace velorn
