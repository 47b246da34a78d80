// A result without a value: success, or the failure text, and nothing else.
#include "velorn/result.hpp"

#include <gtest/gtest.h>

#include <variant>

namespace velorn {
namespace {

TEST(ResultVoid, ErrorOfASuccessIsACheckedAccessNotAReadOfNothing) {
    const Result<void> success;
    EXPECT_TRUE(success.ok());
    EXPECT_THROW((void)success.error(), std::bad_variant_access);
    const Result<void> failure = fail("нет");
    EXPECT_FALSE(failure.ok());
    EXPECT_EQ(failure.error(), "нет");
}

}  // namespace
}  // namespace velorn
