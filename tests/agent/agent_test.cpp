// The agent's loop without its window: polkit's events applied in order, the
// steps carried out on polkit's side, and the one readiness byte.
#include "agent/agent.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "velorn/unique_fd.hpp"

namespace velorn::agent {
namespace {

// polkit's side as the agent sees it, recording what it is asked.
struct RecordingSide : PolkitSide {
    std::vector<std::string> calls;
    void start_session() override { calls.push_back("start_session"); }
    void send_password(std::unique_ptr<Secret>) override { calls.push_back("send_password"); }
    void answer(Answer answer) override {
        calls.push_back(answer == Answer::authorised  ? "answer authorised"
                        : answer == Answer::dismissed ? "answer dismissed"
                        : answer == Answer::refused   ? "answer refused"
                                                      : "answer none");
    }
};

// The read end of a pipe whose write end a Readiness owns.
struct ReadinessPipe {
    UniqueFd read_end;
    int write_end = -1;
    ReadinessPipe() {
        int fds[2];
        // Never blocking: a byte not written fails the test, not hangs it.
        if (::pipe2(fds, O_NONBLOCK) == 0) {
            read_end = UniqueFd(fds[0]);
            write_end = fds[1];
        }
    }
    // Everything written so far, and " (still open)" unless the write end
    // is closed.
    std::string bytes() const {
        std::string all;
        char chunk[16];
        ssize_t got;
        while ((got = ::read(read_end.get(), chunk, sizeof chunk)) > 0)
            all.append(chunk, static_cast<std::size_t>(got));
        return got == 0 ? all : all + " (still open)";
    }
};

// An agent with a recording polkit side and a readiness pipe.
struct AgentRig {
    ReadinessPipe pipe;
    Readiness readiness{pipe.write_end};
    RecordingSide side;
    std::pair<Sender<PolkitEvent>, Receiver<PolkitEvent>> events = make_channel<PolkitEvent>();
    Agent agent{side, events.second, readiness};

    void send(PolkitEvent event) { events.first.send(std::move(event)); }
    // The readiness byte as soon as it is written; 0 when there is none yet.
    char readiness_byte() const {
        char byte = 0;
        return ::read(pipe.read_end.get(), &byte, 1) == 1 ? byte : 0;
    }
};

PolkitEvent event(PolkitEvent::Kind kind, bool ok = false, std::string text = {}) {
    return PolkitEvent{kind, ok, std::move(text), "deck"};
}

TEST(Readiness, SaysOnceAndGaveUpWhenItGoesWithoutHavingSaid) {
    struct Case {
        const char* name;
        std::vector<bool> reports;
        std::string bytes;
    };
    const Case cases[] = {
        {"registered", {true}, "R"},
        {"gave up", {false}, "G"},
        {"only the first report counts", {true, false, true}, "R"},
        {"gone without a word", {}, "G"},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        ReadinessPipe pipe;
        ASSERT_TRUE(pipe.read_end.valid());
        {
            Readiness readiness(pipe.write_end);
            for (const bool registered : row.reports) readiness.report(registered);
        }
        EXPECT_EQ(pipe.bytes(), row.bytes);
    }
}

TEST(Agent, AppliesEventsInOrderAndCarriesOutTheirSteps) {
    AgentRig rig;
    Agent& agent = rig.agent;
    using Kind = PolkitEvent::Kind;
    rig.send(event(Kind::registered, true));
    rig.send(event(Kind::request, false, "Authentication is needed"));
    agent.take_events();
    // Registered: the panel hears it at once, before any request ends.
    EXPECT_EQ(rig.readiness_byte(), 'R');
    EXPECT_EQ(agent.state().phase, Phase::preparing);
    EXPECT_EQ(agent.state().user, "deck");
    EXPECT_EQ(rig.side.calls, std::vector<std::string>{"start_session"});

    rig.send(event(Kind::prompt, false, "Password: "));
    agent.take_events();
    EXPECT_EQ(agent.state().phase, Phase::asking);
    // The user's confirm hands the password over; the window does that, the
    // agent only carries out the steps polkit's side takes.
    agent.carry_out(confirm(agent.state(), 4, Clock::time_point{}));
    rig.send(event(Kind::completed, false));
    rig.send(event(Kind::prompt, false, "Password: "));
    rig.send(event(Kind::withdrawn));
    agent.take_events();
    EXPECT_EQ(rig.side.calls,
              (std::vector<std::string>{"start_session", "start_session", "answer none"}));
    EXPECT_EQ(agent.state().phase, Phase::ended);
    EXPECT_EQ(agent.state().tries_left, 2);
}

TEST(Agent, ARefusedRegistrationIsReportedAsGivenUp) {
    AgentRig rig;
    rig.send(event(PolkitEvent::Kind::registered, false));
    rig.agent.take_events();
    EXPECT_EQ(rig.readiness_byte(), 'G');
    EXPECT_TRUE(rig.agent.state().gave_up);
    EXPECT_TRUE(rig.side.calls.empty());
}

}  // namespace
}  // namespace velorn::agent
