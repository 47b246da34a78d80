// Download and verification of a release at the size limit from the local
// HTTPS update server, against `curl -o FILE URL && sha256sum FILE` on the
// same server in the same run, with the process's peak memory growth.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>

#include "../tests/update/local_update_server.hpp"
#include "update/download.hpp"

namespace velorn {
namespace {

namespace fs = std::filesystem;

// Used both to write the file and to fill update.size, so the announced size and the real one
// agree.
constexpr std::uint64_t release_size = 250'000'000;
constexpr const char* release_file = "Velorn-Linux-9.9.9-x86_64.AppImage";

// A value of /proc/self/status in kB, e.g. "VmHWM".
long status_kb(const std::string& key) {
    std::ifstream status("/proc/self/status");
    std::string line;
    // The colon keeps a key from matching a longer field name. atol skips the padding and stops at
    // the unit; a missing key gives -1.
    while (std::getline(status, line))
        if (line.rfind(key + ":", 0) == 0) return std::atol(line.c_str() + key.size() + 1);
    return -1;
}

// Starts a fresh peak so that VmHWM afterwards tells what the work cost.
void reset_peak_rss() {
    // On Linux, writing 5 here resets VmHWM to the current resident size. The temporary stream is
    // flushed as the statement ends, before any work is measured.
    std::ofstream("/proc/self/clear_refs") << "5";
}

// Writes `size` pseudo-random bytes.
void write_release(const fs::path& path, std::uint64_t size) {
    std::ofstream out(path, std::ios::binary);
    // The fixed seed gives the same release on every run.
    std::mt19937_64 random(42);
    std::string chunk(1 << 20, '\0');
    for (std::uint64_t left = size; left > 0;) {
        for (std::size_t i = 0; i + 8 <= chunk.size(); i += 8) {
            const std::uint64_t value = random();
            std::memcpy(chunk.data() + i, &value, 8);
        }
        // The last piece may be short: 250,000,000 bytes are 238 full chunks of 1,048,576 and a
        // final 438,912.
        const std::size_t piece = std::min<std::uint64_t>(left, chunk.size());
        out.write(chunk.data(), static_cast<std::streamsize>(piece));
        left -= piece;
    }
}

// Holds what both benchmarks share: a temporary directory, the server over it and the update that
// describes the release. The constructor's order matters: the file is written before it is hashed,
// and the server exists before its settings supply the URL's origin.
struct Stage {
    fs::path dir;
    std::unique_ptr<test::LocalUpdateServer> server;
    Update update;
    UpdateSettings settings;

    Stage() {
        std::string pattern = (fs::temp_directory_path() / "velorn-bench-XXXXXX").string();
        // mkdtemp replaces the X's in place, so afterwards pattern holds the name of the directory
        // it made.
        if (!::mkdtemp(pattern.data())) std::abort();
        dir = pattern;
        fs::create_directories(dir / "served/updates/linux");
        update.file = release_file;
        update.size = release_size;
        const fs::path release = dir / "served/updates/linux" / release_file;
        write_release(release, release_size);
        update.sha256 = lower_hex(file_sha256(release).value());
        server = std::make_unique<test::LocalUpdateServer>(dir / "served", dir / "requests.log");
        settings = server->settings();
        update.url = settings.origin + "/updates/linux/" + release_file;
    }
    ~Stage() {
        // Stopped by hand because members are destroyed after this body, which would remove the
        // served directory and the log's place while the server still existed.
        server.reset();
        fs::remove_all(dir);
    }
};

// Not owned: points at the Stage in main. The benchmarks dereference it unchecked, so it must be
// set before they run.
Stage* stage = nullptr;
// Each is a sum of seconds during its benchmark and a mean per iteration after it; main divides
// one by the other.
double panel_seconds = 0, curl_seconds = 0;

void BM_download_update(benchmark::State& state) {
    const fs::path home = stage->dir / "home";
    long growth_kb = 0;
    for (auto _ : state) {
        // The idle size is taken before the peak is reset, so the growth below is the new peak
        // less this value.
        const long idle_kb = status_kb("VmRSS");
        reset_peak_rss();
        const auto start = std::chrono::steady_clock::now();
        auto saved = download_update(stage->update, stage->settings,
                                     [&] { return std::optional<std::string>(home.string()); });
        // The clock is read before the result check and the cleanup, so this sum leaves them out,
        // though the benchmark's own time includes them.
        panel_seconds +=
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (!saved) state.SkipWithError(saved.error().c_str());
        growth_kb = std::max(growth_kb, status_kb("VmHWM") - idle_kb);
        // Each round starts without the files of the one before.
        fs::remove_all(home);
    }
    panel_seconds /= static_cast<double>(state.iterations());
    // From kB to units of 1024 kB: a growth of 102,400 kB shows as 100.
    state.counters["peak_rss_growth_MB"] = static_cast<double>(growth_kb) / 1024;
}

// Runs both tools through one shell command, so the time includes starting the shell and the
// processes. Because of the &&, a failure of either gives a non-zero status.
void BM_curl_then_sha256sum(benchmark::State& state) {
    const std::string out = (stage->dir / "curl.out").string();
    const std::string ca = (test::test_pki_dir() / "ca.pem").string();
    const std::string command = "curl -sS --cacert '" + ca + "' -o '" + out + "' '" +
                                stage->update.url + "' && sha256sum '" + out + "' >/dev/null";
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        if (std::system(command.c_str()) != 0) state.SkipWithError("curl or sha256sum failed");
        curl_seconds +=
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        fs::remove(out);
    }
    curl_seconds /= static_cast<double>(state.iterations());
}

// Real time is used because a download mostly waits, and curl and sha256sum spend their CPU time
// in child processes.
BENCHMARK(BM_download_update)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_curl_then_sha256sum)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace
}  // namespace velorn

// The Stage is made once, before the runs, and lives until main returns. If a filter leaves the
// curl benchmark out, curl_seconds stays 0 and no ratio is printed, which also avoids dividing by
// zero.
int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    velorn::Stage staged;
    velorn::stage = &staged;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (velorn::curl_seconds > 0)
        std::printf("download_update / (curl + sha256sum): %.2f (target at most 1.20)\n",
                    velorn::panel_seconds / velorn::curl_seconds);
    return 0;
}
