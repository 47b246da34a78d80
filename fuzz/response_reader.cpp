// Arbitrary bytes as a reply line and as a request line: the readers must
// fail cleanly, and whatever they accept must survive being written and read
// again unchanged.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "velorn/protocol.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view line(reinterpret_cast<const char*>(data), size);

    if (const auto response = velorn::read_response(line)) {
        const auto again = velorn::read_response(velorn::write_response(*response));
        if (!again || !(*again == *response)) std::abort();
    }
    if (const auto request = velorn::read_request(line)) {
        const auto again = velorn::read_request(velorn::write_request(*request));
        if (!again || !(*again == *request)) std::abort();
    }
    return 0;
}
