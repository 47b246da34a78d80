// One local update server for the whole test program, serving a fresh
// folder; each test puts the files it needs there under paths of its own.
#pragma once

#include <filesystem>
#include <string>

#include "support/test_support.hpp"
#include "update/local_update_server.hpp"

namespace velorn::test {

struct ServedUpdates {
    TempDir root;
    TempDir logs;
    LocalUpdateServer server{root.path(), logs.path() / "requests.log"};

    // Puts `bytes` at `path` (relative, e.g. "a/updates/linux/latest.json").
    void put(const std::string& path, const std::string& bytes) {
        std::filesystem::create_directories((root.path() / path).parent_path());
        write_file(root.path() / path, bytes);
    }

    // The URL of `path`; a fault such as "_stall" makes the server misbehave.
    std::string url(const std::string& path, const std::string& fault = "") const {
        return server.origin() + (fault.empty() ? "" : "/" + fault) + "/" + path;
    }
};

inline ServedUpdates& served_updates() {
    static ServedUpdates served;
    return served;
}

}  // namespace velorn::test
