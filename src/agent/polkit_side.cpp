// The module that links polkit and GLib: the agent's side of polkit, made
// through its one exported entry.
#include "agent/polkit_side.hpp"

#define POLKIT_AGENT_I_KNOW_API_IS_SUBJECT_TO_CHANGE
#include <polkit/polkit.h>
#include <polkitagent/polkitagent.h>
#include <poll.h>
#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <functional>
#include <new>
#include <optional>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

#include "agent/request_filter.hpp"
#include "velorn/clock.hpp"

namespace velorn::agent {

struct GlibThread {
    Sender<PolkitEvent> events;
    pid_t panel = 0;
    // The panel's word on which pkexec to answer: read on the first request,
    // as it comes once pkexec runs.
    int pkexec_fd = -1;
    std::string pkexec_text;
    std::optional<pid_t> pkexec;
    GMainContext* context = nullptr;
    GMainLoop* loop = nullptr;
    std::thread thread;

    // GLib's thread alone touches these.
    PolkitAgentListener* listener = nullptr;
    gpointer registration = nullptr;
    GTask* task = nullptr;  // the request being answered
    GCancellable* cancellable = nullptr;
    gulong cancelled_handler = 0;
    PolkitIdentity* identity = nullptr;
    std::string cookie;
    PolkitAgentSession* session = nullptr;

    GlibThread(pid_t panel_pid, int pkexec_pipe, Sender<PolkitEvent> sender)
        : events(std::move(sender)),
          panel(panel_pid),
          pkexec_fd(pkexec_pipe),
          context(g_main_context_new()),
          loop(g_main_loop_new(context, FALSE)) {}
    ~GlibThread() {
        if (pkexec_fd >= 0) ::close(pkexec_fd);
        g_main_loop_unref(loop);
        g_main_context_unref(context);
    }

    void send(PolkitEvent::Kind kind, bool ok = false, const char* text = nullptr,
              const std::string& user = {}) {
        PolkitEvent event;
        event.kind = kind;
        event.ok = ok;
        if (text) event.text = std::string(text).substr(0, raw_text_limit);
        event.user = user.substr(0, raw_text_limit);
        events.send(std::move(event));
    }

    // Runs `step` on GLib's thread.
    void post(std::function<void()> step) {
        auto* owned = new std::function<void()>(std::move(step));
        g_main_context_invoke_full(
            context, G_PRIORITY_DEFAULT,
            [](gpointer data) -> gboolean {
                (*static_cast<std::function<void()>*>(data))();
                return G_SOURCE_REMOVE;
            },
            owned, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
    }

    void run();
    void register_agent();
    std::optional<pid_t> panel_pkexec();
    bool ours(const char* action_id, PolkitDetails* details);
    void begin(GTask* request, const char* message, GList* identities, const char* request_cookie,
               GCancellable* request_cancellable);
    void start_helper();
    void end_helper();
    void finish(Answer answer);
};

}  // namespace velorn::agent

// The listener polkit calls: a GObject subclass that hands each request to
// the thread it belongs to.
struct VelornListener {
    PolkitAgentListener parent;
    velorn::agent::GlibThread* impl;
};
struct VelornListenerClass {
    PolkitAgentListenerClass parent_class;
};
G_DEFINE_TYPE(VelornListener, velorn_listener, POLKIT_AGENT_TYPE_LISTENER)

static void initiate_authentication(PolkitAgentListener* listener, const gchar* action_id,
                                    const gchar* message, const gchar*, PolkitDetails* details,
                                    const gchar* cookie, GList* identities,
                                    GCancellable* cancellable, GAsyncReadyCallback callback,
                                    gpointer user_data) {
    auto* self = reinterpret_cast<VelornListener*>(listener);
    GTask* task = g_task_new(listener, cancellable, callback, user_data);
    if (!self->impl->ours(action_id, details)) {
        // Not the panel's pkexec: refused at once, and nothing shows.
        g_task_return_new_error(task, POLKIT_ERROR, POLKIT_ERROR_FAILED, "Velorn");
        g_object_unref(task);
        return;
    }
    self->impl->begin(task, message, identities, cookie, cancellable);
}

static gboolean initiate_authentication_finish(PolkitAgentListener*, GAsyncResult* result,
                                               GError** error) {
    return g_task_propagate_boolean(G_TASK(result), error);
}

static void velorn_listener_init(VelornListener* self) {
    self->impl = nullptr;
}

static void velorn_listener_class_init(VelornListenerClass* klass) {
    PolkitAgentListenerClass* listener = POLKIT_AGENT_LISTENER_CLASS(klass);
    listener->initiate_authentication = initiate_authentication;
    listener->initiate_authentication_finish = initiate_authentication_finish;
}

namespace velorn::agent {

namespace {

// The name of the account polkit would check, or its number when it has none.
std::string user_name(uid_t uid) {
    struct passwd entry {};
    struct passwd* found = nullptr;
    std::vector<char> buffer(16384);
    if (::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) == 0 && found)
        return found->pw_name;
    return std::to_string(uid);
}

// Of the users polkit would take, the one running the agent when it is among
// them (an administrator types their own password), else the first.
PolkitIdentity* pick_identity(GList* identities) {
    PolkitIdentity* first = nullptr;
    for (GList* item = identities; item; item = item->next) {
        auto* identity = static_cast<PolkitIdentity*>(item->data);
        if (!POLKIT_IS_UNIX_USER(identity)) continue;
        const gint uid = polkit_unix_user_get_uid(POLKIT_UNIX_USER(identity));
        if (uid == static_cast<gint>(::getuid())) return identity;
        if (!first) first = identity;
    }
    return first;
}

// Registered for the panel's own process. Where polkit places the panel in a
// login session, only as its fallback: a session whose desktop runs an agent
// keeps that agent's dialog. Where it places it in none, polkit never looks
// for a fallback, and no session agent can serve the panel either.
GVariant* registration_options(pid_t panel) {
    PolkitSubject* session = polkit_unix_session_new_for_process_sync(panel, nullptr, nullptr);
    if (!session) return nullptr;
    g_object_unref(session);
    GVariantBuilder builder;
    g_variant_builder_init(&builder, G_VARIANT_TYPE_VARDICT);
    g_variant_builder_add(&builder, "{sv}", "fallback", g_variant_new_boolean(TRUE));
    return g_variant_builder_end(&builder);
}

}  // namespace

void GlibThread::register_agent() {
    PolkitSubject* subject =
        polkit_unix_process_new_for_owner(panel, 0, static_cast<gint>(::getuid()));
    GError* error = nullptr;
    auto* listener_object =
        static_cast<VelornListener*>(g_object_new(velorn_listener_get_type(), nullptr));
    listener_object->impl = this;
    listener = POLKIT_AGENT_LISTENER(listener_object);
    registration = polkit_agent_listener_register_with_options(
        listener, POLKIT_AGENT_REGISTER_FLAGS_NONE, subject, nullptr, registration_options(panel),
        nullptr, &error);
    if (error) g_error_free(error);
    g_object_unref(subject);
    send(PolkitEvent::Kind::registered, registration != nullptr);
}

std::optional<pid_t> GlibThread::panel_pkexec() {
    // The panel writes the id right after starting pkexec, which asks polkit
    // only later; the wait is bounded all the same, and a request that comes
    // before the panel's word is refused.
    constexpr std::size_t most_bytes = 32;
    const auto deadline = Clock::now() + std::chrono::seconds(2);
    while (pkexec_fd >= 0) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
        pollfd watched{pkexec_fd, POLLIN, 0};
        const int ready =
            left.count() > 0 ? ::poll(&watched, 1, static_cast<int>(left.count())) : 0;
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) break;
        char buffer[most_bytes];
        const ssize_t count = ::read(pkexec_fd, buffer, sizeof buffer);
        if (count < 0 && errno == EINTR) continue;
        if (count > 0) {
            // Kept bounded; more than an id's digits is no id.
            pkexec_text.append(
                buffer, std::min(static_cast<std::size_t>(count), most_bytes - pkexec_text.size()));
            continue;
        }
        // The end, or a broken pipe: the panel has said all it will.
        ::close(pkexec_fd);
        pkexec_fd = -1;
        pkexec = parse_pid(pkexec_text);
    }
    return pkexec;
}

bool GlibThread::ours(const char* action_id, PolkitDetails* details) {
    const char* caller = details ? polkit_details_lookup(details, caller_pid_detail) : nullptr;
    if (!action_id || !caller) return false;
    return request_is_ours(action_id, caller, panel_pkexec());
}

void GlibThread::begin(GTask* request, const char* message, GList* identities,
                       const char* request_cookie, GCancellable* request_cancellable) {
    PolkitIdentity* chosen = pick_identity(identities);
    if (task || !chosen) {
        // One request at a time, and only for a user the helper can check.
        g_task_return_new_error(request, POLKIT_ERROR, POLKIT_ERROR_FAILED, "Velorn");
        g_object_unref(request);
        return;
    }
    task = request;
    identity = POLKIT_IDENTITY(g_object_ref(chosen));
    cookie = request_cookie ? request_cookie : "";
    if (request_cancellable) {
        cancellable = G_CANCELLABLE(g_object_ref(request_cancellable));
        cancelled_handler = g_cancellable_connect(
            cancellable, G_CALLBACK(+[](GCancellable*, gpointer data) {
                static_cast<GlibThread*>(data)->send(PolkitEvent::Kind::withdrawn);
            }),
            this, nullptr);
    }
    const uid_t uid = static_cast<uid_t>(polkit_unix_user_get_uid(POLKIT_UNIX_USER(identity)));
    send(PolkitEvent::Kind::request, false, message, user_name(uid));
}

void GlibThread::start_helper() {
    end_helper();
    if (!task) return;
    session = polkit_agent_session_new(POLKIT_IDENTITY(identity), cookie.c_str());
    g_signal_connect(
        session, "request",
        G_CALLBACK(+[](PolkitAgentSession*, const gchar* question, gboolean, gpointer data) {
            static_cast<GlibThread*>(data)->send(PolkitEvent::Kind::prompt, false, question);
        }),
        this);
    const auto note = +[](PolkitAgentSession*, const gchar* text, gpointer data) {
        static_cast<GlibThread*>(data)->send(PolkitEvent::Kind::note, false, text);
    };
    g_signal_connect(session, "show-error", G_CALLBACK(note), this);
    g_signal_connect(session, "show-info", G_CALLBACK(note), this);
    g_signal_connect(session, "completed",
                     G_CALLBACK(+[](PolkitAgentSession*, gboolean authorised, gpointer data) {
                         static_cast<GlibThread*>(data)->send(PolkitEvent::Kind::completed,
                                                              authorised);
                     }),
                     this);
    polkit_agent_session_initiate(session);
}

void GlibThread::end_helper() {
    if (!session) return;
    // Nothing of an ended helper reaches the window any more.
    g_signal_handlers_disconnect_by_data(session, this);
    polkit_agent_session_cancel(session);
    g_object_unref(session);
    session = nullptr;
}

void GlibThread::finish(Answer answer) {
    end_helper();
    if (!task) return;
    if (cancelled_handler) g_cancellable_disconnect(cancellable, cancelled_handler);
    cancelled_handler = 0;
    if (answer == Answer::dismissed) {
        // polkit's own name for a dismissed dialog: pkexec ends with 126.
        g_task_return_new_error(task, POLKIT_ERROR, POLKIT_ERROR_CANCELLED, "Velorn");
    } else if (answer == Answer::none) {
        g_task_return_new_error(task, G_IO_ERROR, G_IO_ERROR_CANCELLED, "Velorn");
    } else {
        // Refused or authorised, polkit knows which from its helper alone.
        g_task_return_boolean(task, TRUE);
    }
    g_clear_object(&task);
    g_clear_object(&cancellable);
    g_clear_object(&identity);
    cookie.clear();
}

void GlibThread::run() {
    g_main_context_push_thread_default(context);
    register_agent();
    g_main_loop_run(loop);
    // What the loop left: the answer's reply on its way to polkit, above all.
    finish(Answer::none);
    while (g_main_context_iteration(context, FALSE)) {
    }
    if (GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SYSTEM, nullptr, nullptr)) {
        g_dbus_connection_flush_sync(bus, nullptr, nullptr);
        g_object_unref(bus);
    }
    // No unregistering: that call waits on polkit, which may be gone; the
    // registration ends with the process's bus connection anyway.
    if (listener) g_object_unref(listener);
    g_main_context_pop_thread_default(context);
}

class GlibPolkitSide final : public PolkitSide {
  public:
    GlibPolkitSide(pid_t panel, int pkexec_fd, Sender<PolkitEvent> events)
        : impl_(std::make_unique<GlibThread>(panel, pkexec_fd, std::move(events))) {
        impl_->thread = std::thread([impl = impl_.get()] { impl->run(); });
    }

    ~GlibPolkitSide() override {
        impl_->post([impl = impl_.get()] { g_main_loop_quit(impl->loop); });
        impl_->thread.join();
    }

    void start_session() override {
        impl_->post([impl = impl_.get()] { impl->start_helper(); });
    }

    void send_password(std::unique_ptr<Secret> password) override {
        std::shared_ptr<Secret> shared(std::move(password));
        impl_->post([impl = impl_.get(), shared] {
            if (impl->session) polkit_agent_session_response(impl->session, shared->c_str());
        });
    }

    void answer(Answer answer) override {
        impl_->post([impl = impl_.get(), answer] { impl->finish(answer); });
    }

  private:
    std::unique_ptr<GlibThread> impl_;
};

}  // namespace velorn::agent

// No exception crosses into the program: a side that cannot start is none.
extern "C" __attribute__((visibility("default"))) velorn::agent::PolkitSide*
velorn_make_polkit_side(pid_t panel, int pkexec_fd,
                        velorn::Sender<velorn::agent::PolkitEvent>* events) {
    static_assert(std::is_same_v<decltype(velorn_make_polkit_side), velorn::agent::MakePolkitSide>);
    try {
        return new velorn::agent::GlibPolkitSide(panel, pkexec_fd, std::move(*events));
    } catch (...) {
        return nullptr;
    }
}
