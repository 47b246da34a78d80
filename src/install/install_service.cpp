/*
 * Runs the install flow with the inputs that process_staging_inputs gives.
 */
#include "install/install_service.hpp"

#include "install/privileged_run.hpp"

namespace velorn {

std::optional<std::string> install_service() {
    return install_service_with(process_staging_inputs());
}

}  // namespace velorn
