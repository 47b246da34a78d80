// From a worker's reply to the window loop that applies it: the worker posts
// on the channel, whose wake-up ends the loop's wait at once instead of at
// the next 250 ms tick. Needs a display (Xvfb will do).
#include <GLFW/glfw3.h>
#include <benchmark/benchmark.h>

#include <chrono>
#include <thread>

#include "velorn/channel.hpp"
#include "velorn/clock.hpp"

namespace {

using velorn::Clock;

void reply_to_loop(benchmark::State& state) {
    if (!glfwInit()) {
        state.SkipWithError("no display");
        return;
    }
    glfwWindowHint(GLFW_VISIBLE, GLFW_FALSE);
    GLFWwindow* window = glfwCreateWindow(64, 64, "latency", nullptr, nullptr);
    auto [tx, rx] = velorn::make_channel<Clock::time_point>([] { glfwPostEmptyEvent(); });
    for (auto _ : state) {
        std::thread worker([tx = tx] {
            std::this_thread::sleep_for(
                std::chrono::milliseconds(20));  // the loop is asleep by now
            tx.send(Clock::now());
        });
        std::optional<Clock::time_point> sent;
        while (!sent) {
            glfwWaitEventsTimeout(0.25);
            sent = rx.try_receive();
        }
        const auto latency = std::chrono::duration<double>(Clock::now() - *sent).count();
        state.SetIterationTime(latency);
        worker.join();
    }
    glfwDestroyWindow(window);
    glfwTerminate();
}
BENCHMARK(reply_to_loop)->UseManualTime()->Iterations(50)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
