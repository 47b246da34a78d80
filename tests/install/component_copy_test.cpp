/*
 * Checks that copying a component accepts only a regular file as source and only a free name as
 * target, and that the copy has the same bytes and the requested mode. The refusals run from a
 * table: each row starts with a good source and no target, changes one of them, and then expects
 * one exact message.
 */
#include "install/component_copy.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>

#include "install/install_fixture.hpp"

namespace velorn {
namespace {

namespace fs = std::filesystem;
using test::read_file;
using test::TempDir;
using test::write_file;

// What a component swapped after it was looked at, or a planted target, gets.
struct CopyCase {
    // arrange runs after the source is written and just before the copy.
    const char* name;
    std::function<void(const fs::path& source, const fs::path& target)> arrange;
    std::string message;
};

TEST(ComponentCopy, RefusesWhatIsNotAPlainNewFile) {
    const Component xray{"xray", 0700};
    const std::vector<CopyCase> cases = {
        {"source became a link",
         [](const fs::path& source, const fs::path&) {
             // The link leads to the genuine bytes, so it is refused for being a link and not for
             // its content.
             fs::rename(source, source.string() + ".real");
             fs::create_symlink(source.string() + ".real", source);
         },
         "Небезопасный компонент AppImage: xray"},
        {"source became a fifo",
         [](const fs::path& source, const fs::path&) {
             fs::remove(source);
             ASSERT_EQ(::mkfifo(source.c_str(), 0600), 0);
         },
         "Небезопасный компонент AppImage: xray"},
        {"target already there",
         [](const fs::path&, const fs::path& target) { write_file(target, "planted"); },
         "Не удалось скопировать компонент xray: File exists (os error 17)"},
        {"target is a planted link",
         [](const fs::path& source, const fs::path& target) {
             // The link dangles. An open that followed it would create "elsewhere", which is
             // checked after every row.
             fs::create_symlink(source.parent_path() / "elsewhere", target);
         },
         "Не удалось скопировать компонент xray: File exists (os error 17)"},
    };
    for (const CopyCase& row : cases) {
        SCOPED_TRACE(row.name);
        const TempDir dir;
        const fs::path source = dir.path() / "xray";
        const fs::path target = dir.path() / "staged-xray";
        write_file(source, "tool");
        row.arrange(source, target);
        const Result<void> copied = copy_component(xray, source, target);
        // Must stop the test here, as error() below needs a failed result.
        ASSERT_FALSE(copied);
        EXPECT_EQ(copied.error(), row.message);
        EXPECT_FALSE(fs::exists(dir.path() / "elsewhere"));
    }
}

TEST(ComponentCopy, CopiesBytesAndSetsTheMode) {
    const TempDir dir;
    std::string bytes(300'000, '\0');
    // Byte i is i * 7 modulo 256: 0, 7, 14 and so on, with byte 37 wrapping from 259 to 3. As 7 is
    // odd, all 256 values occur, NUL and newline included.
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7);
    write_file(dir.path() / "unit", bytes);
    ASSERT_TRUE(copy_component({"unit", 0600}, dir.path() / "unit", dir.path() / "copy"));
    EXPECT_EQ(read_file(dir.path() / "copy"), bytes);
    EXPECT_EQ(test::mode_of(dir.path() / "copy"), 0600u);
}

}  // namespace
}  // namespace velorn
