#pragma once
// A menu tree shown as a Win32 HMENU, as a window's menu bar or as a pop-up menu. A bar's HMENU
// is made again whenever the tree changes (Win32 menus are cheap; the bar must then be set on
// its window again); a pop-up shows the tree as it was when it opened, since TrackPopupMenu
// holds its HMENU until it returns. UI thread only.
#include <windows.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "host/native_menu.hpp"

namespace quarnel::host::win32 {

// "Ctrl+Shift+K": how an item shows its accelerator, after a tab.
std::wstring accelerator_label(const Accelerator& accelerator);

class MenuView final : public MenuObserver {
  public:
    enum class Shape { Bar, Popup };
    using RunAction = std::function<void(MenuAction)>;

    // `rebuilt` runs after the HMENU was made again, with the new handle; the old one is
    // destroyed right after it returns. Command ids start at `first_command`.
    MenuView(std::shared_ptr<NativeMenu> root, Shape shape, UINT first_command,
             RunAction run_action, std::function<void(HMENU)> rebuilt);
    ~MenuView() override;
    MenuView(const MenuView&) = delete;
    MenuView& operator=(const MenuView&) = delete;

    HMENU handle() const { return menu_; }
    const std::shared_ptr<NativeMenu>& root() const { return root_; }

    // A WM_COMMAND or TrackPopupMenu id; false when it isn't one of this view's items.
    bool command(UINT id);
    // A key going down with these modifiers; true when an enabled item has it as accelerator,
    // which is then chosen.
    bool key(std::uint16_t virtual_key, bool control, bool shift, bool alt);
    // The same test, choosing nothing.
    bool has_accelerator(std::uint16_t virtual_key, bool control, bool shift, bool alt) const;

    void menu_changed(const NativeMenu& node, MenuChange change) override;

  private:
    struct BitmapDelete {
        void operator()(HBITMAP bitmap) const { DeleteObject(bitmap); }
    };
    using BitmapPtr = std::unique_ptr<std::remove_pointer_t<HBITMAP>, BitmapDelete>;

    HMENU build();
    void fill(HMENU menu, const NativeMenu& node);
    void unobserve();
    void choose(const NativeMenu& node);
    std::shared_ptr<NativeMenu> with_accelerator(std::uint16_t virtual_key, bool control,
                                                 bool shift, bool alt) const;

    std::shared_ptr<NativeMenu> root_;
    Shape shape_;
    UINT first_command_;
    RunAction run_action_;
    std::function<void(HMENU)> rebuilt_;
    HMENU menu_ = nullptr;
    std::vector<std::shared_ptr<NativeMenu>> commands_;  // by command id - first_command_
    std::vector<BitmapPtr> bitmaps_;
    std::vector<NativeMenu*> observed_;
};

}  // namespace quarnel::host::win32
