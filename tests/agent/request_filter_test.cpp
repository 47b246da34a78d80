// Which polkit requests the agent answers: pkexec's action, from the very
// pkexec the panel started, as polkitd names the asker.
#include "agent/request_filter.hpp"

#include <gtest/gtest.h>

#include <optional>

namespace velorn::agent {
namespace {

TEST(RequestFilter, OnlyThePanelsOwnPkexec) {
    struct Case {
        const char* name;
        const char* action;
        const char* caller_pid;  // the detail as polkitd sent it, or none
        std::optional<pid_t> pkexec;
        bool answered;
    };
    const Case cases[] = {
        {"the panel's pkexec", "org.freedesktop.policykit.exec", "4242", 4242, true},
        {"another process asking about the panel", "org.freedesktop.policykit.exec", "4243", 4242,
         false},
        {"another action of the same pkexec", "org.freedesktop.login1.reboot", "4242", 4242, false},
        {"an action named like pkexec's", "org.freedesktop.policykit.exec.more", "4242", 4242,
         false},
        {"no caller named", "org.freedesktop.policykit.exec", nullptr, 4242, false},
        {"the panel said nothing yet", "org.freedesktop.policykit.exec", "4242", std::nullopt,
         false},
        {"an empty caller", "org.freedesktop.policykit.exec", "", 4242, false},
        {"a caller with a sign", "org.freedesktop.policykit.exec", "+4242", 4242, false},
        {"a caller with a space", "org.freedesktop.policykit.exec", "4242 ", 4242, false},
        {"a caller with leading zeros", "org.freedesktop.policykit.exec", "04242", 4242, true},
        {"a caller past any pid", "org.freedesktop.policykit.exec", "99999999999999999999", 4242,
         false},
        {"pid zero", "org.freedesktop.policykit.exec", "0", 0, false},
    };
    for (const Case& row : cases)
        EXPECT_EQ(request_is_ours(row.action, row.caller_pid, row.pkexec), row.answered)
            << row.name;
}

TEST(RequestFilter, PidsAreBareDecimals) {
    EXPECT_EQ(parse_pid("1"), 1);
    EXPECT_EQ(parse_pid("2147483647"), 2147483647);
    for (const char* text : {"", "-1", "0", "1x", " 1", "2147483648", "0x10"})
        EXPECT_EQ(parse_pid(text), std::nullopt) << text;
}

}  // namespace
}  // namespace velorn::agent
