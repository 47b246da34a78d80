// Reading the reply to "catalog" with a large catalogue: the one reply whose
// size grows with the service's server list.
#include <benchmark/benchmark.h>

#include <string>

#include "velorn/protocol.hpp"

namespace {

// Builds the reply with the library's own writer, so the text has the form that write_response
// produces. Everything derives from the index, so the same count gives the same bytes.
std::string catalogue_reply(int servers) {
    velorn::Response response;
    response.ok = true;
    response.status = velorn::RuntimeStatus{
        "0.3.1", true,      "connected", "server-17", velorn::AccessState::active,
        {},      123456789, 987654321};
    response.servers.emplace();
    for (int i = 0; i < servers; ++i) {
        const std::string n = std::to_string(i);
        // Servers 0, 7, 14 and so on are unavailable. Ports run from 443 to 1442 and then repeat,
        // so the cast to 16 bits loses nothing: server 1000 gets 443 again.
        response.servers->push_back(velorn::Server{
            "server-" + n, "Сервер №" + n + " — «Франкфурт»", "DE", i % 7 != 0, 1700000000 + i,
            velorn::Transport{"xray",
                              static_cast<std::uint16_t>(443 + i % 1000),
                              {"reality", "vision"},
                              "cdn" + n + ".example.org"}});
    }
    return velorn::write_response(response) + "\n";
}

// The reply is built before the loop, so the timing covers parsing and the release of each result,
// not the writing.
void read_catalogue(benchmark::State& state) {
    const std::string reply = catalogue_reply(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        auto response = velorn::read_response(reply);
        if (!response) state.SkipWithError(response.error().c_str());
        benchmark::DoNotOptimize(response);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * reply.size()));
    state.counters["reply_bytes"] = static_cast<double>(reply.size());
}

BENCHMARK(read_catalogue)->Arg(10000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
