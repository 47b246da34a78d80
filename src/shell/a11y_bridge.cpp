// ATK objects of our own over the window's Tree, and the host's atk-bridge
// that serves them to AT-SPI. Every ATK and GLib call of the module runs on
// its own thread: the bridge's hooks run on the thread that emits a signal
// and ask the getters back at once, and while a key goes to the screen
// reader the bridge serves the reader's calls in a nested loop. So the
// window's thread only copies its tree over and takes actions from a
// channel, and every getter answers from the copy the module's thread holds,
// without a lock and without waiting on anything.
#include "shell/a11y_bridge.hpp"

#include <atk-bridge.h>
#include <atk/atk.h>
#include <glib-object.h>
#include <glib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#include "velorn/version.hpp"

namespace velorn::a11y {
namespace {

enum class Kind { application, frame, node, notification };

struct VelornObject {
    AtkObject parent;
    Kind kind;
    int index;  // into the served tree's nodes, for a node; -1 once it is gone
};

struct VelornObjectClass {
    AtkObjectClass parent;
};

class Module;
// The one module of the process; its objects reach it from GLib's callbacks.
Module* module = nullptr;

GType object_type();
GType label_type();
GType button_type();
GType combo_type();
GType row_type();
GType password_type();
GType frame_type();

VelornObject* as_velorn(gpointer object) {
    return reinterpret_cast<VelornObject*>(object);
}

// The cut of a text a request may have: at most max_text_request characters
// from `start` to `end` (-1: the end), counted in characters, not bytes.
std::string text_range(const std::string& text, int start, int end) {
    const glong length = g_utf8_strlen(text.data(), static_cast<gssize>(text.size()));
    if (start < 0) start = 0;
    if (end < 0 || end > length) end = static_cast<int>(length);
    if (start > end) start = end;
    end = std::min(end, start + max_text_request);
    const char* from = g_utf8_offset_to_pointer(text.data(), start);
    const char* to = g_utf8_offset_to_pointer(from, end - start);
    return std::string(from, to);
}

class Module final : public Bridge {
  public:
    explicit Module(Sender<Action> actions) : actions_(std::move(actions)) {
        context_ = g_main_context_new();
        loop_ = g_main_loop_new(context_, FALSE);
    }

    ~Module() override {
        GSource* quit = g_idle_source_new();
        g_source_set_callback(
            quit,
            [](gpointer loop) {
                g_main_loop_quit(static_cast<GMainLoop*>(loop));
                return G_SOURCE_REMOVE;
            },
            loop_, nullptr);
        g_source_attach(quit, context_);
        g_source_unref(quit);
        if (thread_.joinable()) thread_.join();
    }

    bool start() {
        std::mutex started_mutex;
        std::unique_lock lock(started_mutex);
        std::condition_variable started;
        bool done = false, ok = false;
        thread_ = std::thread([&] {
            const bool bridged = begin();
            {
                std::lock_guard guard(started_mutex);
                ok = bridged;
                done = true;
            }
            started.notify_one();
            if (bridged) g_main_loop_run(loop_);
        });
        started.wait(lock, [&] { return done; });
        if (!ok) thread_.join();
        return ok;
    }

    void show(Tree tree) override {
        bool queue = false;
        {
            std::lock_guard lock(mutex_);
            pending_ = std::move(tree);
            queue = !queued_;
            queued_ = true;
        }
        if (!queue) return;
        // An idle source always runs on the module's thread; an invoke from
        // here could run the update on the window's.
        GSource* source = g_idle_source_new();
        g_source_set_callback(
            source,
            [](gpointer self) {
                static_cast<Module*>(self)->take_tree();
                return G_SOURCE_REMOVE;
            },
            this, nullptr);
        g_source_attach(source, context_);
        g_source_unref(source);
    }

    bool key(const Key& key) override {
        if (!key_listened_) return false;
        // Shared with the call, which may run after the wait has given up.
        auto call = std::make_shared<KeyCall>();
        call->key = key;
        GSource* source = g_idle_source_new();
        g_source_set_priority(source, G_PRIORITY_HIGH);
        g_source_set_callback(
            source,
            [](gpointer data) {
                module->run_key(**static_cast<std::shared_ptr<KeyCall>*>(data));
                return G_SOURCE_REMOVE;
            },
            new std::shared_ptr<KeyCall>(call),
            [](gpointer data) { delete static_cast<std::shared_ptr<KeyCall>*>(data); });
        g_source_attach(source, context_);
        g_source_unref(source);
        std::unique_lock lock(call->mutex);
        call->answered.wait_for(lock, std::chrono::milliseconds(key_wait_ms),
                                [&] { return call->done; });
        return call->done && call->taken;
    }

    // What the getters serve; the module's thread only.
    const Tree& tree() const { return tree_; }
    AtkObject* application() const { return application_; }
    AtkObject* frame() const { return frame_; }

    // The frame's children, in order: the top-level nodes, then the notice.
    const std::vector<AtkObject*>& frame_children() const { return frame_children_; }
    const std::vector<AtkObject*>& children_of(int index) const {
        static const std::vector<AtkObject*> none;
        const auto found = rows_.find(index);
        return found == rows_.end() ? none : found->second;
    }
    AtkObject* parent_of(const VelornObject* object) const {
        switch (object->kind) {
            case Kind::application:
                return nullptr;
            case Kind::frame:
                return application_;
            case Kind::notification:
                return frame_;
            case Kind::node:
                break;
        }
        const Node* node = node_of(object);
        if (node && node->parent >= 0)
            return objects_.at(tree_.nodes[static_cast<std::size_t>(node->parent)].key);
        return frame_;
    }
    const Node* node_of(const VelornObject* object) const {
        if (object->kind != Kind::node || object->index < 0 ||
            static_cast<std::size_t>(object->index) >= tree_.nodes.size())
            return nullptr;
        return &tree_.nodes[static_cast<std::size_t>(object->index)];
    }
    const std::string& notice() const { return notice_; }

    // From an action of the screen reader: carried out by the window's
    // thread, as a click, in its next frame.
    bool act(Action::Kind kind, const Node& node) {
        if (!node.enabled) return false;
        return actions_.send(Action{.kind = kind, .key = node.key});
    }

  private:
    struct KeyCall {
        Key key;
        std::mutex mutex;
        std::condition_variable answered;
        bool done = false;
        bool taken = false;
    };

    // On the module's thread: the bridge's listener asks the reader, and
    // serves the reader's calls in a loop of its own meanwhile.
    void run_key(KeyCall& call) {
        AtkKeyEventStruct event{};
        event.type = call.key.press ? ATK_KEY_EVENT_PRESS : ATK_KEY_EVENT_RELEASE;
        event.state = call.key.modifiers;
        event.keyval = call.key.keysym;
        event.string = const_cast<gchar*>(call.key.text.c_str());
        event.length = static_cast<gint>(call.key.text.size());
        event.keycode = static_cast<guint16>(call.key.keycode);
        event.timestamp = call.key.time;
        bool taken = false;
        const auto listeners = key_listeners_;
        for (const auto& [id, listener] : listeners)
            taken |= listener.first(&event, listener.second) != 0;
        std::lock_guard lock(call.mutex);
        call.done = true;
        call.taken = taken;
        call.answered.notify_one();
    }

    bool begin() {
        g_main_context_push_thread_default(context_);
        install_util();
        application_ = make_object(Kind::application, -1, object_type(), ATK_ROLE_APPLICATION);
        frame_ = make_object(Kind::frame, -1, frame_type(), ATK_ROLE_FRAME);
        notification_ = make_object(Kind::notification, -1, object_type(), ATK_ROLE_NOTIFICATION);
        if (atk_bridge_adaptor_init(nullptr, nullptr) != 0) return false;
        // Moved to this thread's own loop: the window's thread runs none.
        atk_bridge_set_event_context(context_);
        // The bridge hooks ATK's signals only once the registry has
        // answered; what is sent before is lost. The frame's activation and
        // the focus are sent again after a while, when it has.
        for (const guint delay : {400u, 1500u, 4000u}) {
            GSource* again = g_timeout_source_new(delay);
            g_source_set_callback(
                again,
                [](gpointer self) {
                    static_cast<Module*>(self)->repeat_focus();
                    return G_SOURCE_REMOVE;
                },
                this, nullptr);
            g_source_attach(again, context_);
            g_source_unref(again);
        }
        return true;
    }

    static void install_util() {
        auto* util = static_cast<AtkUtilClass*>(g_type_class_ref(ATK_TYPE_UTIL));
        util->get_root = [] { return module->application(); };
        util->get_toolkit_name = []() -> const gchar* { return "Velorn"; };
        util->get_toolkit_version = []() -> const gchar* { return VELORN_VERSION; };
        // The bridge's listener, which hands keys to the reader.
        util->add_key_event_listener = [](AtkKeySnoopFunc listener, gpointer data) -> guint {
            const guint id = ++module->last_listener_;
            module->key_listeners_.emplace_back(id, std::make_pair(listener, data));
            module->key_listened_ = true;
            return id;
        };
        util->remove_key_event_listener = [](guint id) {
            auto& listeners = module->key_listeners_;
            std::erase_if(listeners, [id](const auto& entry) { return entry.first == id; });
            module->key_listened_ = !listeners.empty();
        };
    }

    AtkObject* make_object(Kind kind, int index, GType type, AtkRole role) {
        auto* object = static_cast<AtkObject*>(g_object_new(type, nullptr));
        as_velorn(object)->kind = kind;
        as_velorn(object)->index = index;
        atk_object_initialize(object, nullptr);
        object->role = role;
        return object;
    }

    static GType type_for(Role role) {
        switch (role) {
            case Role::heading:
            case Role::label:
                return label_type();
            case Role::button:
                return button_type();
            case Role::combo_box:
                return combo_type();
            case Role::row:
                return row_type();
            case Role::password_text:
                return password_type();
        }
        return label_type();
    }

    static AtkRole atk_role(Role role) {
        switch (role) {
            case Role::heading:
                return ATK_ROLE_HEADING;
            case Role::label:
                return ATK_ROLE_LABEL;
            case Role::button:
                return ATK_ROLE_PUSH_BUTTON;
            case Role::combo_box:
                return ATK_ROLE_COMBO_BOX;
            case Role::row:
                return ATK_ROLE_MENU_ITEM;
            case Role::password_text:
                return ATK_ROLE_PASSWORD_TEXT;
        }
        return ATK_ROLE_LABEL;
    }

    void take_tree() {
        Tree tree;
        {
            std::lock_guard lock(mutex_);
            tree = std::move(*pending_);
            pending_.reset();
            queued_ = false;
        }
        apply(std::move(tree));
    }

    // Serves the new tree, then tells of what changed. Nothing is locked
    // while the signals go out: their hooks call the getters at once.
    void apply(Tree tree) {
        const Tree old = std::exchange(tree_, std::move(tree));
        std::unordered_map<std::string, int> old_index;
        for (std::size_t i = 0; i < old.nodes.size(); ++i)
            old_index[old.nodes[i].key] = static_cast<int>(i);

        // Objects keep their key's identity; a key no longer there is gone.
        std::vector<std::pair<AtkObject*, int>> added;  // with their old parents' lists
        std::unordered_map<std::string, bool> present;
        for (std::size_t i = 0; i < tree_.nodes.size(); ++i) {
            const Node& node = tree_.nodes[i];
            present[node.key] = true;
            auto found = objects_.find(node.key);
            if (found == objects_.end()) {
                found =
                    objects_
                        .emplace(node.key, make_object(Kind::node, static_cast<int>(i),
                                                       type_for(node.role), atk_role(node.role)))
                        .first;
                added.emplace_back(found->second, static_cast<int>(i));
            }
            as_velorn(found->second)->index = static_cast<int>(i);
            found->second->role = atk_role(node.role);
        }
        std::vector<std::pair<AtkObject*, AtkObject*>> removed;  // object, old parent
        for (auto& [key, object] : objects_) {
            if (present.count(key)) continue;
            if (as_velorn(object)->index >= 0) {
                const auto at = old_index.find(key);
                const int parent = at == old_index.end()
                                       ? -1
                                       : old.nodes[static_cast<std::size_t>(at->second)].parent;
                AtkObject* parent_object =
                    parent >= 0 ? objects_[old.nodes[static_cast<std::size_t>(parent)].key]
                                : frame_;
                removed.emplace_back(object, parent_object);
            }
            as_velorn(object)->index = -1;
        }
        frame_children_.clear();
        rows_.clear();
        for (std::size_t i = 0; i < tree_.nodes.size(); ++i) {
            const Node& node = tree_.nodes[i];
            AtkObject* object = objects_.at(node.key);
            if (node.parent >= 0)
                rows_[node.parent].push_back(object);
            else
                frame_children_.push_back(object);
        }
        frame_children_.push_back(notification_);

        // Now the signals, each read back from what is served already.
        for (const auto& [object, parent] : removed) {
            g_signal_emit_by_name(parent, "children-changed::remove", -1, object);
            atk_object_notify_state_change(object, ATK_STATE_DEFUNCT, TRUE);
        }
        for (const auto& [object, index] : added) {
            AtkObject* parent = parent_of(as_velorn(object));
            const auto& siblings =
                parent == frame_ ? frame_children_ : children_of(tree_.nodes[index].parent);
            const auto at = std::find(siblings.begin(), siblings.end(), object) - siblings.begin();
            g_signal_emit_by_name(parent, "children-changed::add", static_cast<gint>(at), object);
        }
        if (old.title != tree_.title) g_object_notify(G_OBJECT(frame_), "accessible-name");
        if (old.active != tree_.active) {
            atk_object_notify_state_change(frame_, ATK_STATE_ACTIVE, tree_.active);
            g_signal_emit_by_name(frame_, tree_.active ? "activate" : "deactivate");
        }

        AtkObject* focus = nullptr;
        for (std::size_t i = 0; i < tree_.nodes.size(); ++i) {
            const Node& node = tree_.nodes[i];
            AtkObject* object = objects_.at(node.key);
            const auto at = old_index.find(node.key);
            const Node* before =
                at == old_index.end() ? nullptr : &old.nodes[static_cast<std::size_t>(at->second)];
            if (before && before->name != node.name)
                g_object_notify(G_OBJECT(object), "accessible-name");
            if (before && before->enabled != node.enabled) {
                atk_object_notify_state_change(object, ATK_STATE_ENABLED, node.enabled);
                atk_object_notify_state_change(object, ATK_STATE_SENSITIVE, node.enabled);
            }
            if (before && before->selected != node.selected) {
                atk_object_notify_state_change(object, ATK_STATE_SELECTED, node.selected);
                if (node.selected && node.parent >= 0)
                    g_signal_emit_by_name(
                        objects_.at(tree_.nodes[static_cast<std::size_t>(node.parent)].key),
                        "selection-changed");
            }
            const bool was_focused = before && before->focused && old.active;
            if (node.focused && tree_.active && !was_focused) focus = object;
            if (before && before->focused && !node.focused)
                atk_object_notify_state_change(object, ATK_STATE_FOCUSED, FALSE);
            // A change of a line that is announced, or its appearing; the
            // first tree is the window as the reader finds it, read as such.
            if (node.announced && !node.name.empty() && !old.nodes.empty() &&
                (!before || before->name != node.name))
                announce(node.name);
        }
        // The reader drops a focus event while the frame is not active, so
        // it follows the activation.
        if (focus) atk_object_notify_state_change(focus, ATK_STATE_FOCUSED, TRUE);
    }

    // Spoken through the notice: the reader says a notification's name as
    // it is shown, where a label whose text changes is not read at all.
    void announce(const std::string& text) {
        notice_ = text;
        g_object_notify(G_OBJECT(notification_), "accessible-name");
        atk_object_notify_state_change(notification_, ATK_STATE_SHOWING, FALSE);
        atk_object_notify_state_change(notification_, ATK_STATE_SHOWING, TRUE);
    }

    void repeat_focus() {
        if (!tree_.active) return;
        atk_object_notify_state_change(frame_, ATK_STATE_ACTIVE, TRUE);
        g_signal_emit_by_name(frame_, "activate");
        for (const Node& node : tree_.nodes)
            if (node.focused)
                atk_object_notify_state_change(objects_.at(node.key), ATK_STATE_FOCUSED, TRUE);
    }

    Sender<Action> actions_;
    GMainContext* context_ = nullptr;
    GMainLoop* loop_ = nullptr;
    std::thread thread_;

    std::mutex mutex_;  // the handing over alone
    std::optional<Tree> pending_;
    bool queued_ = false;

    // The module's thread only.
    Tree tree_;
    AtkObject* application_ = nullptr;
    AtkObject* frame_ = nullptr;
    AtkObject* notification_ = nullptr;
    std::unordered_map<std::string, AtkObject*> objects_;
    std::vector<AtkObject*> frame_children_;
    std::unordered_map<int, std::vector<AtkObject*>> rows_;
    std::string notice_;
    std::vector<std::pair<guint, std::pair<AtkKeySnoopFunc, gpointer>>> key_listeners_;
    guint last_listener_ = 0;
    std::atomic<bool> key_listened_{false};
};

// ---- AtkObject -------------------------------------------------------------

const gchar* object_name(AtkObject* accessible) {
    const VelornObject* object = as_velorn(accessible);
    switch (object->kind) {
        case Kind::application:
        case Kind::frame:
            return module->tree().title.c_str();
        case Kind::notification:
            return module->notice().c_str();
        case Kind::node:
            break;
    }
    const Node* node = module->node_of(object);
    return node ? node->name.c_str() : "";
}

const std::vector<AtkObject*>& object_children(AtkObject* accessible) {
    static const std::vector<AtkObject*> none;
    const VelornObject* object = as_velorn(accessible);
    if (object->kind == Kind::frame) return module->frame_children();
    if (object->kind == Kind::node && module->node_of(object))
        return module->children_of(object->index);
    return none;
}

gint object_n_children(AtkObject* accessible) {
    if (as_velorn(accessible)->kind == Kind::application) return 1;
    return static_cast<gint>(object_children(accessible).size());
}

AtkObject* object_ref_child(AtkObject* accessible, gint i) {
    AtkObject* child = nullptr;
    if (as_velorn(accessible)->kind == Kind::application) {
        if (i == 0) child = module->frame();
    } else {
        const auto& children = object_children(accessible);
        if (i >= 0 && static_cast<std::size_t>(i) < children.size())
            child = children[static_cast<std::size_t>(i)];
    }
    return child ? static_cast<AtkObject*>(g_object_ref(child)) : nullptr;
}

AtkObject* object_parent(AtkObject* accessible) {
    return module->parent_of(as_velorn(accessible));
}

gint object_index_in_parent(AtkObject* accessible) {
    AtkObject* parent = object_parent(accessible);
    if (!parent) return -1;
    if (as_velorn(parent)->kind == Kind::application) return 0;
    const auto& siblings = object_children(parent);
    const auto at = std::find(siblings.begin(), siblings.end(), accessible);
    return at == siblings.end() ? -1 : static_cast<gint>(at - siblings.begin());
}

AtkStateSet* object_states(AtkObject* accessible) {
    AtkStateSet* states = atk_state_set_new();
    const VelornObject* object = as_velorn(accessible);
    const Tree& tree = module->tree();
    auto add = [states](AtkStateType state) { atk_state_set_add_state(states, state); };
    if (object->kind == Kind::node && !module->node_of(object)) {
        add(ATK_STATE_DEFUNCT);
        return states;
    }
    add(ATK_STATE_VISIBLE);
    add(ATK_STATE_SHOWING);
    if (object->kind == Kind::application || object->kind == Kind::notification) return states;
    add(ATK_STATE_ENABLED);
    add(ATK_STATE_SENSITIVE);
    if (object->kind == Kind::frame) {
        add(ATK_STATE_RESIZABLE);
        if (tree.active) add(ATK_STATE_ACTIVE);
        return states;
    }
    const Node& node = *module->node_of(object);
    if (!node.enabled) {
        atk_state_set_remove_state(states, ATK_STATE_ENABLED);
        atk_state_set_remove_state(states, ATK_STATE_SENSITIVE);
    }
    switch (node.role) {
        case Role::button:
        case Role::combo_box:
            add(ATK_STATE_FOCUSABLE);
            break;
        case Role::row:
            add(ATK_STATE_FOCUSABLE);
            add(ATK_STATE_SELECTABLE);
            if (node.selected) add(ATK_STATE_SELECTED);
            break;
        case Role::password_text:
            add(ATK_STATE_FOCUSABLE);
            add(ATK_STATE_EDITABLE);
            add(ATK_STATE_SINGLE_LINE);
            break;
        case Role::heading:
        case Role::label:
            add(ATK_STATE_MULTI_LINE);
            break;
    }
    if (node.focused && tree.active) add(ATK_STATE_FOCUSED);
    return states;
}

void object_class_init(gpointer klass, gpointer) {
    auto* atk = static_cast<AtkObjectClass*>(klass);
    atk->get_name = object_name;
    atk->get_n_children = object_n_children;
    atk->ref_child = object_ref_child;
    atk->get_parent = object_parent;
    atk->get_index_in_parent = object_index_in_parent;
    atk->ref_state_set = object_states;
}

// ---- AtkComponent ----------------------------------------------------------

void component_extents(AtkComponent* component, gint* x, gint* y, gint* width, gint* height,
                       AtkCoordType coords) {
    const VelornObject* object = as_velorn(component);
    const Tree& tree = module->tree();
    Extents extents = tree.extents;
    if (object->kind == Kind::node) {
        const Node* node = module->node_of(object);
        extents = node ? node->extents : Extents{};
    }
    if (coords == ATK_XY_WINDOW) {
        extents.x -= tree.extents.x;
        extents.y -= tree.extents.y;
    }
    if (x) *x = extents.x;
    if (y) *y = extents.y;
    if (width) *width = extents.width;
    if (height) *height = extents.height;
}

void component_init(gpointer iface, gpointer) {
    static_cast<AtkComponentIface*>(iface)->get_extents = component_extents;
}

// ---- AtkText ---------------------------------------------------------------

// The text a node gives out: its name, but never a password field's.
const std::string& text_of(AtkText* text) {
    static const std::string none;
    const Node* node = module->node_of(as_velorn(text));
    if (!node || node->role == Role::password_text) return none;
    return node->name;
}

gchar* text_get_text(AtkText* text, gint start, gint end) {
    return g_strdup(text_range(text_of(text), start, end).c_str());
}

gint text_character_count(AtkText* text) {
    const std::string& value = text_of(text);
    return static_cast<gint>(g_utf8_strlen(value.data(), static_cast<gssize>(value.size())));
}

gunichar text_character_at(AtkText* text, gint offset) {
    const std::string one = text_range(text_of(text), offset, offset + 1);
    return one.empty() ? 0 : g_utf8_get_char(one.c_str());
}

gint text_caret(AtkText*) {
    return 0;
}

// Every granularity gets the whole line, as the labels are single texts.
gchar* text_string_at(AtkText* text, gint offset, AtkTextGranularity, gint* start, gint* end) {
    const gint count = text_character_count(text);
    if (start) *start = 0;
    if (end) *end = std::min(count, max_text_request);
    if (offset < 0 || offset > count) {
        if (end) *end = 0;
        return g_strdup("");
    }
    return text_get_text(text, 0, -1);
}

void text_init(gpointer iface, gpointer) {
    auto* text = static_cast<AtkTextIface*>(iface);
    text->get_text = text_get_text;
    text->get_character_count = text_character_count;
    text->get_character_at_offset = text_character_at;
    text->get_caret_offset = text_caret;
    text->get_string_at_offset = text_string_at;
}

// ---- AtkAction -------------------------------------------------------------

gint action_count(AtkAction*) {
    return 1;
}

gboolean action_do(AtkAction* action, gint i) {
    const Node* node = module->node_of(as_velorn(action));
    if (i != 0 || !node) return FALSE;
    return module->act(node->role == Role::row ? Action::Kind::select : Action::Kind::press, *node);
}

const gchar* action_name(AtkAction*, gint i) {
    return i == 0 ? "click" : nullptr;
}

void action_init(gpointer iface, gpointer) {
    auto* action = static_cast<AtkActionIface*>(iface);
    action->get_n_actions = action_count;
    action->do_action = action_do;
    action->get_name = action_name;
}

// ---- AtkSelection, of the combo box's rows ---------------------------------

const Node* row_node(AtkSelection* selection, gint i) {
    const auto& rows = module->children_of(as_velorn(selection)->index);
    if (i < 0 || static_cast<std::size_t>(i) >= rows.size()) return nullptr;
    return module->node_of(as_velorn(rows[static_cast<std::size_t>(i)]));
}

gboolean selection_add(AtkSelection* selection, gint i) {
    const Node* row = row_node(selection, i);
    return row ? module->act(Action::Kind::select, *row) : FALSE;
}

AtkObject* selection_ref(AtkSelection* selection, gint i) {
    if (i != 0) return nullptr;
    for (AtkObject* row : module->children_of(as_velorn(selection)->index)) {
        const Node* node = module->node_of(as_velorn(row));
        if (node && node->selected) return static_cast<AtkObject*>(g_object_ref(row));
    }
    return nullptr;
}

gint selection_count(AtkSelection* selection) {
    AtkObject* selected = selection_ref(selection, 0);
    if (!selected) return 0;
    g_object_unref(selected);
    return 1;
}

gboolean selection_is_selected(AtkSelection* selection, gint i) {
    const Node* row = row_node(selection, i);
    return row && row->selected;
}

void selection_init(gpointer iface, gpointer) {
    auto* selection = static_cast<AtkSelectionIface*>(iface);
    selection->add_selection = selection_add;
    selection->ref_selection = selection_ref;
    selection->get_selection_count = selection_count;
    selection->is_child_selected = selection_is_selected;
}

// ---- The types -------------------------------------------------------------

void no_iface_init(gpointer, gpointer) {}

GType register_type(const char* name, GType parent,
                    std::initializer_list<std::pair<GType, GInterfaceInitFunc>> ifaces,
                    GClassInitFunc class_init = nullptr) {
    GTypeInfo info{};
    info.class_size = sizeof(VelornObjectClass);
    info.class_init = class_init;
    info.instance_size = sizeof(VelornObject);
    const GType type = g_type_register_static(parent, name, &info, GTypeFlags(0));
    for (const auto& [iface, init] : ifaces) {
        const GInterfaceInfo iface_info{init, nullptr, nullptr};
        g_type_add_interface_static(type, iface, &iface_info);
    }
    return type;
}

GType object_type() {
    static const GType type =
        register_type("VelornAccessible", ATK_TYPE_OBJECT, {{ATK_TYPE_COMPONENT, component_init}},
                      object_class_init);
    return type;
}
GType label_type() {
    static const GType type =
        register_type("VelornLabel", object_type(), {{ATK_TYPE_TEXT, text_init}});
    return type;
}
GType button_type() {
    static const GType type =
        register_type("VelornButton", object_type(), {{ATK_TYPE_ACTION, action_init}});
    return type;
}
GType combo_type() {
    static const GType type =
        register_type("VelornComboBox", object_type(), {{ATK_TYPE_SELECTION, selection_init}});
    return type;
}
GType row_type() {
    static const GType type =
        register_type("VelornRow", object_type(), {{ATK_TYPE_ACTION, action_init}});
    return type;
}
GType password_type() {
    static const GType type =
        register_type("VelornPasswordText", object_type(), {{ATK_TYPE_TEXT, text_init}});
    return type;
}
GType frame_type() {
    static const GType type =
        register_type("VelornFrame", object_type(), {{ATK_TYPE_WINDOW, no_iface_init}});
    return type;
}

}  // namespace
}  // namespace velorn::a11y

extern "C" __attribute__((visibility("default"))) velorn::a11y::Bridge* velorn_make_a11y_bridge(
    velorn::Sender<velorn::a11y::Action>* actions) {
    using velorn::a11y::module;
    if (module || !actions) return nullptr;
    auto* made = new velorn::a11y::Module(*actions);
    module = made;
    if (!made->start()) {
        // The bridge's half-made state stays; so does the module.
        return nullptr;
    }
    return made;
}
