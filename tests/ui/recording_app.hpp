// An App whose workers run at once and whose exchanges only record the
// request, so a test sees exactly what a click sent.
#pragma once

#include <vector>

#include "app/app.hpp"

namespace velorn::test {

inline App recording_app(std::vector<Request>& sent) {
    return make_app(AppDeps{
        .exchange = [&sent](const Request& request) -> Result<Response> {
            sent.push_back(request);
            return fail("recorded");
        },
        .start_worker =
            [](std::function<void()> work) {
                work();
                return true;
            },
    });
}

}  // namespace velorn::test
