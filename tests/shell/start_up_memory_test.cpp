#include "shell/start_up_memory.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>

namespace velorn {
namespace {

// Pointers the loader relocates in this position-independent program before
// it makes them read-only: were their pages dropped, the file's unrelocated
// bytes would come back in their place.
const char* const words[] = {"alpha", "beta", "gamma"};
int twice(int x) {
    return 2 * x;
}
int (*const doubling)(int) = twice;
int written = 41;

// KiB of this program's file mapped in and never written (no anonymous
// pages): its code and constants.
long clean_program_kib() {
    char exe[4096] = {};
    if (::readlink("/proc/self/exe", exe, sizeof exe - 1) <= 0) return -1;
    std::ifstream smaps("/proc/self/smaps");
    std::string line;
    bool ours = false;
    long rss = 0, total = 0;
    while (std::getline(smaps, line)) {
        std::istringstream fields(line);
        std::string first, second;
        fields >> first >> second;
        if (first.find('-') != std::string::npos && second.size() == 4) {
            std::string offset, device, inode, path;
            fields >> offset >> device >> inode >> path;
            ours = path == exe && second.find('w') == std::string::npos;
        } else if (ours && first == "Rss:") {
            rss = std::stol(second);
        } else if (ours && first == "Anonymous:" && std::stol(second) == 0) {
            total += rss;
        }
    }
    return total;
}

TEST(StartUpMemory, ForgettingTheProgramPagesKeepsWhatWasRelocatedOrWritten) {
    ++written;
    forget_program_pages();
    volatile int at = 1;
    EXPECT_STREQ(words[at], "beta");
    EXPECT_STREQ(words[at + 1], "gamma");
    EXPECT_EQ(doubling(at + 20), 42);
    EXPECT_EQ(written, 42);
    // Again, now that the pages have come back from the file.
    forget_program_pages();
    EXPECT_STREQ(words[at - 1], "alpha");
    EXPECT_EQ(written, 42);
}

TEST(StartUpMemory, ForgettingTheProgramPagesLeavesLessOfItMapped) {
    const long before = clean_program_kib();
    forget_program_pages();
    const long after = clean_program_kib();
    ASSERT_GT(before, 0);
    // Reading smaps and the test itself bring some pages back at once, and
    // the kernel maps whole runs around each one: how much stays depends on
    // the run, and only that less stays is certain.
    EXPECT_LT(after, before) << before << " KiB before, " << after << " KiB after";
}

}  // namespace
}  // namespace velorn
