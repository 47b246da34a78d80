#include "install/install_service.hpp"

#include "install/privileged_run.hpp"

namespace velorn {

Result<void> install_service() {
    return install_service_with(process_staging_inputs());
}

}  // namespace velorn
