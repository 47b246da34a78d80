// Starting the detached worker threads that report back through a channel.
#pragma once

#include <functional>

namespace velorn {

// Runs `work` on a new detached thread. False when the system refuses a new
// thread; `work` has not run then, and the caller reports the failure itself.
using WorkerStarter = std::function<bool(std::function<void()> work)>;

bool start_detached_worker(std::function<void()> work);

// The text shown when the system refuses a new worker thread.
inline constexpr const char* worker_start_failure = "Не удалось запустить фоновую задачу";

}  // namespace velorn
