#include "signin/redeem.h"

namespace tarnel {

void redeem_code(const shell::App&, const std::string&) {}

}  // namespace tarnel
