// A polkit side for the window tests: registered at once, one request that
// asks for the password and keeps asking. A password it is handed is
// refused, so that the agent asks again; a cancel is the end, as with
// polkit. Loaded by the agent as the real module is, from lib/ beside a copy
// of the program.
#include <memory>
#include <mutex>
#include <thread>
#include <type_traits>

#include "agent/polkit_side.hpp"

namespace {

using namespace velorn::agent;

PolkitEvent event_of(PolkitEvent::Kind kind, bool ok = false) {
    PolkitEvent event;
    event.kind = kind;
    event.ok = ok;
    return event;
}

class StandinSide final : public PolkitSide {
  public:
    explicit StandinSide(velorn::Sender<PolkitEvent> events) : events_(std::move(events)) {
        send(event_of(PolkitEvent::Kind::registered, true));
        PolkitEvent request = event_of(PolkitEvent::Kind::request);
        request.text = "Authentication is needed to run the stand-in installer";
        request.user = "deck";
        send(request);
    }

    void start_session() override { send(event_of(PolkitEvent::Kind::prompt)); }
    void send_password(std::unique_ptr<Secret>) override {
        send(event_of(PolkitEvent::Kind::completed));
    }
    void answer(Answer) override {}

  private:
    void send(PolkitEvent event) { events_.send(std::move(event)); }
    velorn::Sender<PolkitEvent> events_;
};

}  // namespace

extern "C" __attribute__((visibility("default"))) PolkitSide* velorn_make_polkit_side(
    pid_t, int, velorn::Sender<PolkitEvent>* events) {
    return new StandinSide(*events);
}
// The agent finds the entry by name alone: a signature that drifted from the
// real module's would only show as a crash.
static_assert(std::is_same_v<decltype(velorn_make_polkit_side), MakePolkitSide>);
