#include "updates/update_flow.h"

namespace tarnel {

std::expected<void, std::string> install_pending_update(const shell::App&) {
    return std::unexpected("nenhuma atualização baixada");
}

}  // namespace tarnel
