// Outside texts as the window draws them: bounded, with every control
// character visible; and the views that show such texts.
#include "ui/shown_text.hpp"

#include <gtest/gtest.h>

#include "ui/main_window_view.hpp"
#include "ui/server_picker_view.hpp"

namespace velorn {
namespace {

std::string repeat(const std::string& text, std::size_t times) {
    std::string out;
    for (std::size_t i = 0; i < times; ++i) out += text;
    return out;
}

const std::string cut_mark = "…";
const std::string replacement = "\uFFFD";

TEST(ShownText, BoundedAndControlsVisible) {
    struct Case {
        const char* name;
        std::string text;
        std::string shown;
    };
    const Case cases[] = {
        {"ordinary text unchanged", "Служба Velorn не установлена", "Служба Velorn не установлена"},
        {"empty", "", ""},
        {"500 characters kept whole", repeat("ж", 500), repeat("ж", 500)},
        {"501 characters cut", repeat("ж", 501), repeat("ж", 500) + cut_mark},
        {"one long line", std::string(17'000, 'x'), std::string(500, 'x') + cut_mark},
        {"NUL does not end the text", std::string("до\0после", 15), "до" + replacement + "после"},
        {"escape sequence", "\x1b]0;title\x07red", replacement + "]0;title" + replacement + "red"},
        {"tab, line feed, carriage return", "a\tb\nc\rd",
         "a" + replacement + "b" + replacement + "c" + replacement + "d"},
        {"DEL and C1 (CSI)",
         "a\x7f"
         "b\u009b"
         "c",
         "a" + replacement + "b" + replacement + "c"},
        {"first printable after C1 kept", "\u00a0\u00e9", "\u00a0\u00e9"},
        {"broken UTF-8", "a\xff\xc3", "a" + replacement + replacement},
        {"a replaced character counts once", std::string(499, 'x') + "\x01yz",
         std::string(499, 'x') + replacement + cut_mark},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(shown_text(row.text), row.shown);
    }
}

// Every place a service or update text is shown draws the bounded form,
// while the decisions still look at the whole text in App.
TEST(ShownText, EveryOutsideTextOfTheWindow) {
    App app = make_app(AppDeps{});
    const std::string long_text = std::string(20'000, 'x');
    const std::string bounded = std::string(500, 'x') + cut_mark;
    app.error = long_text + " Служба";
    app.status = RuntimeStatus{.daemon_version = long_text, .server_id = "long"};
    app.servers = {
        Server{.id = "long", .name = long_text + std::string("\0", 1), .available = false}};
    app.update = Update{};
    app.update->version = long_text;
    app.update_message = std::string("\0", 1) + "text";

    const MainWindowView view = main_window_view(app);
    EXPECT_EQ(view.error_line, bounded);
    EXPECT_TRUE(view.show_service_button);
    EXPECT_EQ(view.status_lines.at(1), "Служба: " + bounded);
    EXPECT_EQ(view.update_button_label, "Скачать обновление " + bounded);
    EXPECT_EQ(view.update_line, replacement + "text");
    EXPECT_EQ(view.picker.closed_text, bounded);
    EXPECT_EQ(picker_row(app.servers[0], view.picker.selected_id).label,
              " " + bounded + unavailable_suffix);
}

}  // namespace
}  // namespace velorn
