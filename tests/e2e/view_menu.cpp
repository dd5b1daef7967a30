#include "view_menu.h"

namespace tarnel::e2e {
namespace {

using namespace std::chrono_literals;

constexpr auto popup_timeout = 10s;
// Above the bottom edge of the open menu: more than its padding, less than one item.
constexpr int last_entry_offset = 10;

}  // namespace

std::expected<Geometry, HarnessError> ViewMenu::open() const {
    // Each step waits for the menu it opens, so the geometry read is that of "Exibir",
    // not of the first menu on its way out.
    if (auto pressed = windows_.key(window_, "F10"); !pressed) return std::unexpected(pressed.error());
    auto first = windows_.wait_for_other_window(app_, {window_}, popup_timeout);
    if (!first) return std::unexpected(first.error());
    if (auto pressed = windows_.press("Left"); !pressed) return std::unexpected(pressed.error());
    auto last = windows_.wait_for_other_window(app_, {window_, *first}, popup_timeout);
    if (!last) return std::unexpected(last.error());
    return windows_.geometry(*last);
}

std::expected<void, HarnessError> ViewMenu::choose_with_keys(int position) const {
    if (auto opened = open(); !opened) return std::unexpected(opened.error());
    std::string keys;
    for (int i = 0; i < position; ++i) keys += "Down ";
    return windows_.press(keys + "Return");
}

std::expected<void, HarnessError> ViewMenu::click_last_entry() const {
    auto menu = open();
    if (!menu) return std::unexpected(menu.error());
    if (auto clicked = windows_.click(menu->x + menu->width / 2, menu->y + menu->height - last_entry_offset);
        !clicked)
        return clicked;
    return windows_.press("Escape");
}

}  // namespace tarnel::e2e
