// What the worst replies within the limits cost the panel: peak memory above
// the idle process and CPU time, from the first byte on the socket to the
// catalogue held as App holds it. Each reply is read in a child process of
// its own so that one shape's memory does not hide the next one's peak.
//
// Targets: 128 MB and 1 s for the worst; a 50,000-server catalogue reads.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <string>
#include <thread>

#include "daemon/ipc.hpp"
#include "daemon/socket_io.hpp"
#include "support/realistic_catalogue.hpp"
#include "velorn/protocol.hpp"

namespace {

using namespace velorn;

std::string text(std::size_t bytes, std::size_t seed) {
    std::string out = std::to_string(seed);
    out.resize(bytes, 'x');
    return out;
}

// 65,536 servers in array form, each with four capabilities: the most items
// a reply may carry, every text `bytes` long (16 is just past the length a
// string keeps without a heap block).
std::string most_items(std::size_t bytes) {
    std::string line = R"({"ok":true,"servers":[)";
    for (std::size_t i = 0; i < reply_limits.servers; ++i) {
        const std::string t = '"' + text(bytes, i) + '"';
        line += (i ? ",[" : "[") + t + "," + t + "," + t + ",true,0,[" + t + ",1,[" + t + "," + t +
                "," + t + "," + t + "]," + t + "]]";
    }
    return line + "]}\n";
}

// All capabilities in one list, each just past the inline length.
std::string one_long_list() {
    std::string line = R"({"ok":true,"servers":[["a","b","c",true,0,["p",1,[)";
    for (std::size_t i = 0; i < reply_limits.list_texts; ++i)
        line += (i ? ",\"" : "\"") + text(16, i) + '"';
    return line + "]]]]}\n";
}

// Texts of the largest size, as many as the line holds.
std::string largest_texts() {
    std::string line = R"({"ok":true,"servers":[)";
    const std::string big(reply_limits.text_bytes, 'n');
    for (std::size_t i = 0; line.size() + 2 * big.size() + 64 < reply_limits.line_bytes; ++i)
        line += (i ? ",[\"" : "[\"") + std::to_string(i) + "\",\"" + big + "\",\"" + big +
                "\",true,0,[\"p\",1]]";
    return line + "]}\n";
}

// A full line of tiny arrays under a key the panel does not know: skipped.
std::string unknown_key() {
    std::string line = R"({"ok":true,"x":[)";
    while (line.size() + 8 < reply_limits.line_bytes) line += "[],";
    return line + "[]]}\n";
}

// Millions of empty capabilities: over the limit, refused.
std::string over_the_limit() {
    std::string line = R"({"ok":true,"servers":[["a","b","c",true,0,["p",1,[)";
    while (line.size() + 16 < reply_limits.line_bytes) line += "\"\",";
    return line + "\"\"]]]]}\n";
}

std::string realistic(int servers) {
    return write_response(test::realistic_catalogue(servers)) + "\n";
}

long status_kib(const char* field) {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind(field, 0) == 0) return std::stol(line.substr(std::string(field).size()));
    return -1;
}

struct Cost {
    double peak_mb = 0;  // above the process before the reply
    double cpu_s = 0;    // of the thread that reads and parses
    bool read = false;   // the reply was taken
};

struct Reading {
    double cpu_s = 0;
    bool taken = false;
};

// One worker's part: the reply through a socket pair, read as the worker
// reads it, parsed, and its catalogue kept as App keeps it.
Reading read_through_socket(const std::string& reply) {
    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0) std::abort();
    std::thread writer([&] { write_all(fds[1], reply); });
    timespec start{}, end{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &start);
    std::vector<Server> kept;
    auto line = read_line(fds[0], reply_limits.line_bytes, reply_too_long_text);
    Reading reading;
    if (line) {
        auto outcome = reply_outcome(*line);
        line = std::string();
        if (outcome && outcome->servers) kept = std::move(*outcome->servers);
        reading.taken = outcome.ok();
    }
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &end);
    writer.join();
    ::close(fds[0]);
    ::close(fds[1]);
    reading.cpu_s =
        static_cast<double>(end.tv_sec - start.tv_sec) + (end.tv_nsec - start.tv_nsec) / 1e9;
    return reading;
}

// In a child: `workers` readings at the same time, as the foreground and the
// background worker may run; the CPU time is the slowest one's.
Cost cost_in_child(const std::string& reply, int workers) {
    // Freed memory the parent kept would be reused unseen.
    ::malloc_trim(0);
    const long idle_kib = status_kib("VmRSS:");
    std::ofstream("/proc/self/clear_refs") << "5";  // the peak starts again from here
    std::vector<Reading> readings(static_cast<std::size_t>(workers));
    std::vector<std::thread> threads;
    for (Reading& reading : readings)
        threads.emplace_back([&reply, &reading] { reading = read_through_socket(reply); });
    for (std::thread& thread : threads) thread.join();
    Cost cost;
    cost.peak_mb = static_cast<double>(status_kib("VmHWM:") - idle_kib) * 1024 / 1e6;
    cost.read = true;
    for (const Reading& reading : readings) {
        cost.cpu_s = std::max(cost.cpu_s, reading.cpu_s);
        cost.read = cost.read && reading.taken;
    }
    return cost;
}

Cost cost_of(const std::string& reply, int workers) {
    int pipe_fds[2];
    if (::pipe(pipe_fds) != 0) std::abort();
    const pid_t child = ::fork();
    if (child == 0) {
        const Cost cost = cost_in_child(reply, workers);
        (void)!::write(pipe_fds[1], &cost, sizeof cost);
        ::_exit(0);
    }
    Cost cost;
    (void)!::read(pipe_fds[0], &cost, sizeof cost);
    ::waitpid(child, nullptr, 0);
    ::close(pipe_fds[0]);
    ::close(pipe_fds[1]);
    return cost;
}

template <class MakeReply>
void reply(benchmark::State& state, MakeReply make, int workers = 1) {
    const std::string line = make();
    Cost cost;
    for (auto _ : state) {
        cost = cost_of(line, workers);
        state.SetIterationTime(cost.cpu_s);
    }
    state.counters["reply_MB"] = static_cast<double>(line.size()) / 1e6;
    state.counters["peak_MB"] = cost.peak_mb;
    state.counters["cpu_ms"] = cost.cpu_s * 1000;
    state.counters["read"] = cost.read;
}

#define REPLY(name, ...)                        \
    BENCHMARK_CAPTURE(reply, name, __VA_ARGS__) \
        ->UseManualTime()                       \
        ->Iterations(1)                         \
        ->Unit(benchmark::kMillisecond)

REPLY(realistic_50000_servers, [] { return realistic(50'000); });
REPLY(most_items_empty_texts, [] { return most_items(0); });
REPLY(most_items_16_byte_texts, [] { return most_items(16); });
REPLY(one_list_of_262144_texts, one_long_list);
REPLY(largest_texts_to_the_line_cap, largest_texts);
REPLY(unknown_key_of_tiny_arrays, unknown_key);
REPLY(millions_of_capabilities_refused, over_the_limit);
// The foreground and the background worker reading the worst shape at once.
REPLY(
    two_workers_most_items_16_byte_texts, [] { return most_items(16); }, 2);

}  // namespace

BENCHMARK_MAIN();
