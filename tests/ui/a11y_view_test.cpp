// What a screen reader is given of the main window, and that its presses do
// exactly what the same clicks do: a node is SENSITIVE exactly when the
// window takes its press.
#include "ui/a11y_view.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ui/recording_app.hpp"
#include "ui/shown_text.hpp"

namespace velorn {
namespace {

using a11y::Role;

std::vector<Server> two_servers() {
    return {Server{.id = "germany", .name = "Германия", .country = "DE", .available = true},
            Server{.id = "finland", .name = "Финляндия", .country = "FI", .available = false}};
}

const a11y::Node* find(const a11y::Tree& tree, const std::string& key) {
    for (const a11y::Node& node : tree.nodes)
        if (node.key == key) return &node;
    return nullptr;
}

TEST(MainWindowTree, ReadsAsTheWindowDraws) {
    std::vector<Request> sent;
    App app = test::recording_app(sent);
    app.status = RuntimeStatus{.daemon_version = "1.4.2", .phase = "connected"};
    app.status->desired_connected = true;
    app.status->server_id = "germany";
    app.servers = two_servers();
    app.error = "Служба не отвечает";
    app.update_message = "Проверка обновления: нет связи";
    const MainWindowView view = main_window_view(app);
    const a11y::Tree tree = main_window_tree(app, view, 1);

    EXPECT_EQ(tree.title, "Velorn");
    struct Expected {
        const char* key;
        Role role;
        std::string name;
        bool announced;
    } expected[] = {
        {"heading", Role::heading, "Velorn", false},
        {"about", Role::label, about_text, false},
        {"caption", Role::heading, "Защищено", true},
        {"access", Role::label, view.status_lines[0], false},
        {"service", Role::label, "Служба: 1.4.2", false},
        {"traffic", Role::label, view.status_lines[2], false},
        {"error", Role::label, "Служба не отвечает", true},
        {"picker", Role::combo_box, "Сервер", false},
        {"server:0", Role::row, "Германия", false},
        {"server:1", Role::row, "Финляндия — недоступен", false},
        {"main-action", Role::button, "Отключить", false},
        {"refresh-access", Role::button, "Обновить статус доступа", false},
        {"install-service", Role::button, "Установить/восстановить службу", false},
        {"update-line", Role::label, "Проверка обновления: нет связи", true},
        {"footer", Role::label, footer_text, false},
    };
    ASSERT_EQ(tree.nodes.size(), std::size(expected));
    for (std::size_t i = 0; i < tree.nodes.size(); ++i) {
        const a11y::Node& node = tree.nodes[i];
        EXPECT_EQ(node.key, expected[i].key) << i;
        EXPECT_EQ(node.role, expected[i].role) << node.key;
        EXPECT_EQ(node.name, expected[i].name) << node.key;
        EXPECT_EQ(node.announced, expected[i].announced) << node.key;
        EXPECT_EQ(node.parent, node.role == Role::row ? 7 : -1) << node.key;
    }
    EXPECT_TRUE(find(tree, "server:0")->selected);
    EXPECT_FALSE(find(tree, "server:0")->focused);
    EXPECT_TRUE(find(tree, "server:1")->focused);
    EXPECT_EQ(find(tree, "main-action")->control, "##main-action");
    EXPECT_EQ(find(tree, "picker")->control, "Сервер");
}

// Every node's press, as the reader would make it, against the requests the
// window then sends: one exactly where the node says it is SENSITIVE.
TEST(MainWindowTree, SensitiveExactlyWhereThePressIsTaken) {
    for (const bool busy : {false, true}) {
        for (const char* key : {"main-action", "refresh-access", "server:0", "server:1"}) {
            std::vector<Request> sent;
            App app = test::recording_app(sent);
            app.servers = two_servers();
            app.busy = busy;
            const MainWindowView view = main_window_view(app);
            const a11y::Tree tree = main_window_tree(app, view, std::nullopt);
            const a11y::Node* node = find(tree, key);
            ASSERT_NE(node, nullptr) << key;
            Clicks clicks;
            add_reader_clicks(clicks,
                              {a11y::Action{.kind = a11y::Action::Kind::press, .key = key}});
            apply_clicks(app, view, clicks, ClickHandlers{});
            EXPECT_EQ(!sent.empty(), node->enabled) << key << (busy ? " busy" : "");
        }
    }
}

TEST(MainWindowTree, ReaderKeysBecomeClicksOrNothing) {
    struct Case {
        const char* key;
        std::optional<std::size_t> server;
        bool main_action;
    } cases[] = {
        {"main-action", std::nullopt, true}, {"server:1", 1, false},
        {"server:", std::nullopt, false},    {"server:1x", std::nullopt, false},
        {"server:-1", std::nullopt, false},  {"server:99999999999999999999", std::nullopt, false},
        {"caption", std::nullopt, false},    {"", std::nullopt, false},
    };
    for (const Case& c : cases) {
        Clicks clicks;
        add_reader_clicks(clicks, {a11y::Action{.key = c.key}});
        EXPECT_EQ(clicks.clicked_server, c.server) << c.key;
        EXPECT_EQ(clicks.main_action, c.main_action) << c.key;
    }
}

TEST(MainWindowTree, RowsBounded) {
    std::vector<Request> sent;
    App app = test::recording_app(sent);
    app.servers.assign(a11y::max_rows + 50,
                       Server{.id = "x", .name = std::string(5000, 'x'), .available = true});
    const a11y::Tree tree = main_window_tree(app, main_window_view(app), std::nullopt);
    std::size_t rows = 0;
    for (const a11y::Node& node : tree.nodes) {
        if (node.role != Role::row) continue;
        ++rows;
        EXPECT_LE(node.name.size(), 4 * shown_text_limit);
    }
    EXPECT_EQ(rows, a11y::max_rows);
}

}  // namespace
}  // namespace velorn
