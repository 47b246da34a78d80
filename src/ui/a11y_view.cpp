#include "ui/a11y_view.hpp"

#include <charconv>
#include <string>
#include <string_view>

namespace velorn {

namespace {

constexpr std::string_view server_key = "server:";

a11y::Node text_node(std::string key, a11y::Role role, std::string name, bool announced = false) {
    a11y::Node node;
    node.key = std::move(key);
    node.role = role;
    node.name = std::move(name);
    node.announced = announced;
    return node;
}

a11y::Node button_node(std::string key, std::string name, bool enabled, std::string control) {
    a11y::Node node = text_node(std::move(key), a11y::Role::button, std::move(name));
    node.enabled = enabled;
    node.control = std::move(control);
    return node;
}

}  // namespace

a11y::Tree main_window_tree(const App& app, const MainWindowView& view,
                            std::optional<std::size_t> focused_row) {
    using a11y::Role;
    a11y::Tree tree;
    tree.title = product_heading;
    auto& nodes = tree.nodes;
    nodes.push_back(text_node("heading", Role::heading, product_heading));
    nodes.push_back(text_node("about", Role::label, about_text));
    nodes.push_back(text_node("caption", Role::heading, view.caption, true));
    static constexpr const char* status_keys[] = {"access", "service", "traffic"};
    for (std::size_t i = 0; i < view.status_lines.size() && i < std::size(status_keys); ++i)
        nodes.push_back(text_node(status_keys[i], Role::label, view.status_lines[i]));
    if (view.error_line) nodes.push_back(text_node("error", Role::label, *view.error_line, true));

    a11y::Node picker = text_node("picker", Role::combo_box, picker_label);
    picker.control = picker_label;
    const int picker_index = static_cast<int>(nodes.size());
    nodes.push_back(std::move(picker));
    // The rows as the list shows them, without the flag, whose symbols a
    // reader would spell out; an unavailable one says so. A row is taken
    // where it is available and no request is under way, as for a click.
    for (std::size_t i = 0; i < app.servers.size() && i < a11y::max_rows; ++i) {
        const PickerRow row = picker_row(app.servers[i], view.picker.selected_id);
        a11y::Node node = text_node(std::string(server_key) + std::to_string(i), Role::row,
                                    row.label.substr(row.label.starts_with(' ') ? 1 : 0));
        node.enabled = row.available && view.actions_enabled;
        node.selected = row.selected;
        node.focused = focused_row == i;
        node.parent = picker_index;
        nodes.push_back(std::move(node));
    }

    nodes.push_back(
        button_node("main-action", view.main_button_label, view.actions_enabled, "##main-action"));
    nodes.push_back(button_node("refresh-access", access_refresh_label, view.actions_enabled,
                                "##refresh-access"));
    if (view.show_service_button)
        nodes.push_back(
            button_node("install-service", service_button_label, true, "##install-service"));
    if (view.update_button_label)
        nodes.push_back(
            button_node("download-update", *view.update_button_label, true, "##download-update"));
    if (view.update_line)
        nodes.push_back(text_node("update-line", Role::label, *view.update_line, true));
    nodes.push_back(text_node("footer", Role::label, footer_text));
    return tree;
}

void add_reader_clicks(Clicks& clicks, const std::vector<a11y::Action>& actions) {
    for (const a11y::Action& action : actions) {
        const std::string_view key = action.key;
        if (key == "main-action") clicks.main_action = true;
        if (key == "refresh-access") clicks.refresh_access = true;
        if (key == "install-service") clicks.install_service = true;
        if (key == "download-update") clicks.download_update = true;
        if (key.starts_with(server_key)) {
            std::size_t index = 0;
            const std::string_view digits = key.substr(server_key.size());
            const auto [end, error] =
                std::from_chars(digits.data(), digits.data() + digits.size(), index);
            if (error == std::errc() && end == digits.data() + digits.size())
                clicks.clicked_server = index;
        }
    }
}

}  // namespace velorn
