/*
 * Mirrors a NativeMenu tree as a Win32 menu and routes choices back to its nodes. Building walks
 * the tree, observes the nodes it visits and gives consecutive command ids to the items that can
 * be chosen, so an id minus first_command_ is an index into commands_. A change in the tree makes
 * a bar build a new menu and hand it to the owner, while a popup stays as built. Menu commands and
 * key presses both end in choose().
 */
#include "host/win32/menu_view.hpp"

#include <algorithm>

#include "host/win32/utf16.hpp"

namespace quarnel::host::win32 {

namespace {

constexpr int kIconSize = 16;

// A 32-bit top-down DIB of premultiplied BGRA, at most 16 × 16 (nearest pixel when larger).
HBITMAP icon_bitmap(const Image& image) {
    // Both loops below index rgba without further checks, so its size has to match the dimensions
    // exactly.
    if (image.width <= 0 || image.height <= 0 ||
        image.rgba.size() != static_cast<std::size_t>(image.width) * image.height * 4)
        return nullptr;
    int longest = std::max(image.width, image.height);
    int width = image.width, height = image.height;
    // Shrinks the longer side to 16 and keeps the proportions: 64 × 32 becomes 16 × 8. For 100 × 3
    // the height would round down to 0, hence the minimum of 1.
    if (longest > kIconSize) {
        width = std::max(1, image.width * kIconSize / longest);
        height = std::max(1, image.height * kIconSize / longest);
    }
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (!bitmap || !bits) return bitmap;
    auto* out = static_cast<std::uint8_t*>(bits);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // Maps each target pixel back to a source pixel by integer division: going from 64 to
            // 16 wide, x = 5 reads column 5 * 64 / 16 = 20.
            std::size_t from = (static_cast<std::size_t>(y * image.height / height) * image.width +
                                static_cast<std::size_t>(x * image.width / width)) *
                               4;
            const std::uint8_t* p = &image.rgba[from];
            std::uint8_t* q = out + (static_cast<std::size_t>(y) * width + x) * 4;
            unsigned alpha = p[3];
            // Premultiplies while swapping to BGRA: a channel of 200 at alpha 128 becomes 200 *
            // 128 / 255 = 100.
            q[0] = static_cast<std::uint8_t>(p[2] * alpha / 255);
            q[1] = static_cast<std::uint8_t>(p[1] * alpha / 255);
            q[2] = static_cast<std::uint8_t>(p[0] * alpha / 255);
            q[3] = static_cast<std::uint8_t>(alpha);
        }
    }
    return bitmap;
}

}  // namespace

// The modifiers come in a fixed order, whatever the source order was: control and shift with S
// give Ctrl+Shift+S.
std::wstring accelerator_label(const Accelerator& accelerator) {
    std::string text;
    if (accelerator.control) text += "Ctrl+";
    if (accelerator.shift) text += "Shift+";
    if (accelerator.alt) text += "Alt+";
    if (accelerator.super) text += "Win+";
    text += accelerator.key;
    return to_utf16(text);
}

MenuView::MenuView(std::shared_ptr<NativeMenu> root, Shape shape, UINT first_command,
                   RunAction run_action, std::function<void(HMENU)> rebuilt)
    : root_(std::move(root)),
      shape_(shape),
      first_command_(first_command),
      run_action_(std::move(run_action)),
      rebuilt_(std::move(rebuilt)) {
    // rebuilt_ is not called for this first menu, only for those made after a change.
    menu_ = build();
}

MenuView::~MenuView() {
    // Comes first so that no node is left holding a pointer to a destroyed view.
    unobserve();
    if (menu_) DestroyMenu(menu_);
}

void MenuView::unobserve() {
    for (auto* node : observed_) node->remove_observer(this);
    observed_.clear();
}

HMENU MenuView::build() {
    // Has to run before commands_ is cleared: observed_ holds plain pointers, and commands_ shares
    // ownership of the nodes that have an id.
    unobserve();
    commands_.clear();
    std::vector<BitmapPtr> old_bitmaps;
    old_bitmaps.swap(bitmaps_);  // the old menu may still show them until it is replaced
    HMENU menu = shape_ == Shape::Bar ? CreateMenu() : CreatePopupMenu();
    root_->add_observer(this);
    observed_.push_back(root_.get());
    if (menu) fill(menu, *root_);
    return menu;
}

// Recurses depth first, and only items that can be chosen use up an id. With first_command_ at
// 100, the items Open, a submenu of A and B, then Quit get 100, 101, 102 and 103.
void MenuView::fill(HMENU menu, const NativeMenu& node) {
    for (const auto& item : node.items()) {
        // Separators and disabled items are observed as well, since a change to them also alters
        // the menu.
        item->add_observer(this);
        observed_.push_back(item.get());
        if (item->kind() == MenuKind::Separator) {
            AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
            continue;
        }
        std::wstring text = to_utf16(item->text());
        if (item->accelerator()) text += L"\t" + accelerator_label(*item->accelerator());
        UINT flags = MF_STRING | (item->enabled() ? MF_ENABLED : MF_GRAYED);
        if (item->kind() == MenuKind::Check && item->checked()) flags |= MF_CHECKED;
        if (item->kind() == MenuKind::Submenu) {
            HMENU submenu = CreatePopupMenu();
            if (!submenu) continue;
            fill(submenu, *item);
            // Attaching hands the submenu to its parent, so destroying the top menu frees it too.
            AppendMenuW(menu, flags | MF_POPUP, reinterpret_cast<UINT_PTR>(submenu), text.c_str());
            continue;
        }
        // Taken before the push, so the id matches the index the node is about to get.
        UINT id = first_command_ + static_cast<UINT>(commands_.size());
        commands_.push_back(item);
        AppendMenuW(menu, flags, id, text.c_str());
        if (item->kind() == MenuKind::Icon && item->icon()) {
            if (HBITMAP bitmap = icon_bitmap(*item->icon())) {
                bitmaps_.emplace_back(bitmap);
                MENUITEMINFOW info{};
                info.cbSize = sizeof info;
                info.fMask = MIIM_BITMAP;
                info.hbmpItem = bitmap;
                // FALSE makes the call look the item up by command id, not position. The menu
                // doesn't take ownership of the bitmap; bitmaps_ holds it.
                SetMenuItemInfoW(menu, id, FALSE, &info);
            }
        }
    }
}

void MenuView::menu_changed(const NativeMenu&, MenuChange) {
    // Keeping the menu and commands_ as built means a popup's ids still lead to the nodes it was
    // made from.
    if (shape_ == Shape::Popup) return;
    HMENU old = menu_;
    menu_ = build();
    // The owner gets the new menu before the old one is destroyed, so it can swap them while both
    // handles are valid.
    if (rebuilt_) rebuilt_(menu_);
    if (old) DestroyMenu(old);
}

bool MenuView::command(UINT id) {
    // The first test keeps the unsigned subtraction from wrapping. With first_command_ at 100 and
    // three commands, 100 to 102 are ours and 103 is left to others.
    if (id < first_command_ || id - first_command_ >= commands_.size()) return false;
    auto node = commands_[id - first_command_];  // kept while the handlers run
    // The id is ours, so it counts as handled even though nothing runs.
    if (!node->enabled()) return true;
    choose(*node);
    return true;
}

// Returns the first match in menu order. Disabled items are passed over, so their keys stay free
// for other uses, unlike a disabled id in command().
std::shared_ptr<NativeMenu> MenuView::with_accelerator(std::uint16_t virtual_key, bool control,
                                                       bool shift, bool alt) const {
    for (const auto& node : commands_) {
        if (!node->accelerator() || !node->enabled()) continue;
        auto win32 = win32_accelerator(*node->accelerator());
        if (!win32 || win32->key != virtual_key) continue;
        constexpr std::uint8_t kShift = 0x04, kControl = 0x08, kAlt = 0x10;
        // The three modifiers must match exactly: an item on Ctrl+S is not chosen by Ctrl+Shift+S.
        if (((win32->flags & kControl) != 0) != control ||
            ((win32->flags & kShift) != 0) != shift || ((win32->flags & kAlt) != 0) != alt)
            continue;
        return node;
    }
    return nullptr;
}

// Uses the same search as key() but runs nothing, so a caller can ask first whether a key would be
// taken.
bool MenuView::has_accelerator(std::uint16_t virtual_key, bool control, bool shift,
                               bool alt) const {
    return with_accelerator(virtual_key, control, shift, alt) != nullptr;
}

bool MenuView::key(std::uint16_t virtual_key, bool control, bool shift, bool alt) {
    // Kept: the list is made again if the choice changes the tree.
    auto chosen = with_accelerator(virtual_key, control, shift, alt);
    if (!chosen) return false;
    choose(*chosen);
    return true;
}

// Callers hold a shared pointer to the node, because a rebuild set off in here clears commands_.
void MenuView::choose(const NativeMenu& node) {
    // Keep the node (and this view's tree) alive whatever the handlers below change.
    auto keep = root_;
    auto* mutable_node = const_cast<NativeMenu*>(&node);
    // The check flips before the action and activate() run, so handlers already see the new state.
    if (node.kind() == MenuKind::Check) mutable_node->set_checked(!node.checked());
    if (node.action() != MenuAction::None && run_action_) run_action_(node.action());
    node.activate();
}

}  // namespace quarnel::host::win32
