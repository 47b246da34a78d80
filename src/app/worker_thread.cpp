/*
 * Turns the std::system_error that a refused thread throws into false, so callers can branch on a
 * plain bool.
 */
#include "app/worker_thread.hpp"

#include <system_error>
#include <thread>

namespace velorn {

bool start_detached_worker(std::function<void()> work) {
    try {
        std::thread(std::move(work)).detach();
        return true;
    } catch (const std::system_error&) {
        return false;
    }
}

}  // namespace velorn
