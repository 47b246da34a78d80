// The picker's texts, rows, highlighting and flags.
#include "ui/server_picker_view.hpp"

#include <gtest/gtest.h>

#include "ui/main_window_view.hpp"
#include "ui/recording_app.hpp"

namespace velorn {
namespace {

Server server(std::string id, std::string name, std::string country, bool available = true) {
    return Server{.id = std::move(id),
                  .name = std::move(name),
                  .country = std::move(country),
                  .available = available};
}

TEST(Flag, KeepsCapitalLettersOfTheFirstTwoCharacters) {
    struct Case {
        const char* country;
        const char* flag;
        const char* badge;
    } cases[] = {
        {"DE", "\U0001F1E9\U0001F1EA", "DE"},
        {"USA", "\U0001F1FA\U0001F1F8", "US"},
        {"U", "\U0001F1FA", "U"},
        {"de", "", ""},
        {"", "", ""},
        {"1", "", ""},
        {"AZ", "\U0001F1E6\U0001F1FF", "AZ"},
        {"ÄB", "\U0001F1E7", "B"},
        {"D\xC3\x84X", "\U0001F1E9", "D"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(flag(c.country), c.flag) << c.country;
        EXPECT_EQ(flag_letters(c.country), c.badge) << c.country;
    }
}

TEST(PickerView, ClosedTextFollowsTheStatusOrGermany) {
    App app = make_app(AppDeps{});
    EXPECT_EQ(picker_view(app).closed_text, "Загрузка…");

    app.servers = {server("nl", "Amsterdam", "NL"), server("germany", "Frankfurt", "DE"),
                   server("germany", "Second", "DE")};
    EXPECT_EQ(picker_view(app).closed_text, "Frankfurt");  // no status yet: "germany"

    app.status = RuntimeStatus{.server_id = "nl"};
    EXPECT_EQ(picker_view(app).closed_text, "Amsterdam");
    app.status->server_id = "nowhere";
    EXPECT_EQ(picker_view(app).closed_text, "Загрузка…");
    app.servers.push_back(server("nowhere", "", "XX"));
    EXPECT_EQ(picker_view(app).closed_text, "");
}

TEST(PickerRow, TextSuffixAndHighlight) {
    const PickerRow available = picker_row(server("fi", "Helsinki", "FI"), "fi");
    EXPECT_EQ(available.text, "\U0001F1EB\U0001F1EE Helsinki");
    EXPECT_TRUE(available.selected);
    EXPECT_TRUE(available.available);

    const PickerRow unavailable = picker_row(server("us", "New York", "us", false), "fi");
    EXPECT_EQ(unavailable.text, " New York — недоступен");
    EXPECT_EQ(std::string(" — недоступен").size(), 25u);
    EXPECT_FALSE(unavailable.selected);
    EXPECT_FALSE(unavailable.available);
}

TEST(PickerClicks, OnlyAvailableServersAreSelectedEvenIfAlreadyChosen) {
    std::vector<Request> sent;
    App app = test::recording_app(sent);
    app.servers = {server("germany", "Frankfurt", "DE"), server("pl", "Warsaw", "PL", false)};
    const ClickHandlers none{.install_service = {}, .start_download = {}};
    struct Case {
        const char* name;
        std::size_t row;
        bool busy;
        std::vector<Request> sent;
    } cases[] = {
        {"the highlighted available row again", 0, false, {Request::select("germany")}},
        {"an unavailable row", 1, false, {}},
        {"a row past the end", 7, false, {}},
        {"while a user request is in flight", 0, true, {}},
    };
    for (const Case& c : cases) {
        sent.clear();
        app.busy = c.busy;
        apply_clicks(app, main_window_view(app), Clicks{.clicked_server = c.row}, none);
        EXPECT_EQ(sent, c.sent) << c.name;
    }
}

}  // namespace
}  // namespace velorn
