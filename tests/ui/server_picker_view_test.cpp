// The picker's texts, rows, highlighting and flags.
#include "ui/server_picker_view.hpp"

#include <gtest/gtest.h>

#include "ui/main_window_view.hpp"
#include "ui/recording_app.hpp"
#include "ui/shown_text.hpp"

namespace velorn {
namespace {

Server server(std::string id, std::string name, std::string country, bool available = true) {
    return Server{.id = std::move(id),
                  .name = std::move(name),
                  .country = std::move(country),
                  .available = available};
}

TEST(FlagLetters, KeepsCapitalLettersOfTheFirstTwoCharacters) {
    struct Case {
        const char* country;
        const char* letters;
    } cases[] = {
        {"DE", "DE"}, {"USA", "US"}, {"U", "U"},  {"de", ""},          {"", ""},
        {"1", ""},    {"AZ", "AZ"},  {"ÄB", "B"}, {"D\xC3\x84X", "D"},
    };
    for (const Case& c : cases) EXPECT_EQ(flag_letters(c.country), c.letters) << c.country;
}

TEST(PickerView, ClosedTextAndCurrentRowFollowTheStatusOrGermany) {
    // Two entries share the id "germany" so that the first match, row 1, can be told from the
    // second. The empty name at row 4 must show as empty text with a current row, whereas an id
    // that is not found gives the loading text and no row.
    const std::vector<Server> catalogue = {
        server("nl", "Amsterdam", "NL"), server("germany", "Frankfurt", "DE"),
        server("germany", "Second", "DE"), server("hash", "Север##Юг###x", "XX"),
        server("empty", "", "XX")};
    struct Case {
        const char* name;
        std::vector<Server> servers;
        std::optional<std::string> server_id;  // of the status; none: no status yet
        const char* closed_text;
        std::optional<std::size_t> current_row;
    } cases[] = {
        {"empty catalogue", {}, std::nullopt, "Загрузка…", std::nullopt},
        {"no status: germany, first of two", catalogue, std::nullopt, "Frankfurt", 1},
        {"the status's server", catalogue, "nl", "Amsterdam", 0},
        {"a server not in the catalogue", catalogue, "nowhere", "Загрузка…", std::nullopt},
        {"an empty name", catalogue, "empty", "", 4},
        {"a name holding ## as it stands", catalogue, "hash", "Север##Юг###x", 3},
    };
    for (const Case& c : cases) {
        App app = make_app(AppDeps{});
        app.servers = c.servers;
        // Without an id the status itself stays unset, which is what brings in the fallback to
        // "germany".
        if (c.server_id) app.status = RuntimeStatus{.server_id = *c.server_id};
        const PickerView view = picker_view(app);
        EXPECT_EQ(view.closed_text, c.closed_text) << c.name;
        EXPECT_EQ(view.current_row, c.current_row) << c.name;
    }
}

TEST(PickerRow, FlagLabelSuffixAndHighlight) {
    const PickerRow available = picker_row(server("fi", "Helsinki", "FI"), "fi");
    EXPECT_EQ(available.flag.kind, FlagKind::picture);
    EXPECT_EQ(available.flag.letters, "FI");
    EXPECT_EQ(available.label, " Helsinki");
    EXPECT_TRUE(available.selected);
    EXPECT_TRUE(available.available);

    // The name is shown bounded, and the suffix follows it whole.
    const PickerRow unavailable =
        picker_row(server("us", "New\x1bYork" + std::string(600, 'x'), "us", false), "fi");
    EXPECT_EQ(unavailable.flag.kind, FlagKind::none);
    EXPECT_EQ(unavailable.label,
              " " + shown_text("New\x1bYork" + std::string(600, 'x')) + " — недоступен");
    EXPECT_TRUE(unavailable.label.ends_with("x… — недоступен")) << unavailable.label;
    EXPECT_FALSE(unavailable.selected);
    EXPECT_FALSE(unavailable.available);
}

TEST(PickerClicks, OnlyAvailableServersAreSelectedEvenIfAlreadyChosen) {
    std::vector<Request> sent;
    App app = test::recording_app(sent);
    app.servers = {server("germany", "Frankfurt", "DE"), server("pl", "Warsaw", "PL", false)};
    // The handlers are left empty because a click on a server row must not need either of them.
    const ClickHandlers none{.install_service = {}, .start_download = {}};
    struct Case {
        const char* name;
        std::size_t row;
        // The busy row clicks the same available server as the first row, so only the flag can
        // account for nothing being sent.
        bool busy;
        std::vector<Request> sent;
    } cases[] = {
        {"the highlighted available row again", 0, false, {Request::select("germany")}},
        {"an unavailable row", 1, false, {}},
        {"a row past the end", 7, false, {}},
        {"while a user request is in flight", 0, true, {}},
    };
    for (const Case& c : cases) {
        // All rows share one app and one record, so both the record and the busy flag are set
        // afresh before each click.
        sent.clear();
        app.busy = c.busy;
        // Row 0 is already the highlighted server, yet clicking it sends the selection again. Row
        // 7 lies past the two servers and must be ignored rather than looked up.
        apply_clicks(app, main_window_view(app), Clicks{.clicked_server = c.row}, none);
        EXPECT_EQ(sent, c.sent) << c.name;
    }
}

}  // namespace
}  // namespace velorn
