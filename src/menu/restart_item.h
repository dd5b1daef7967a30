#pragma once

#include <memory>
#include <mutex>

#include "shell/menu.h"

namespace tarnel {

/// The "Reiniciar para atualizar" menu item, once the menu has been built.
struct RestartItem {
    std::mutex mutex;
    std::shared_ptr<shell::MenuItem> item;
};

}  // namespace tarnel
