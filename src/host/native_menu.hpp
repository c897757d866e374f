#pragma once
// Menus, submenus and their items as pages build them: one engine-independent tree that the
// backends show as menu bars and pop-up menus (host/gtk/menu_view, host/win32/menu_view) and
// keep in step as the tree changes. In item texts "&" marks the mnemonic letter and "&&" is a
// literal "&", as on Windows. Event-loop thread only.
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "host/accelerator.hpp"
#include "host/description.hpp"
#include "host/resources.hpp"
#include "platform/expected.hpp"

namespace quarnel::host {

enum class MenuKind { Menu, Submenu, Item, Check, Icon, Separator };

// Levels of items below a menu, at most: the views build their widgets level by level, and a
// page could otherwise chain submenus one call at a time without end.
inline constexpr std::size_t kMaxMenuDepth = 16;

// Items of the default menu act on the web view of the window they are shown in.
enum class MenuAction { None, Undo, Redo, Cut, Copy, Paste, SelectAll, Reload };

enum class MenuChange { Text, Enabled, Checked, Accelerator, Icon, Children };

class NativeMenu;

// A native view of a menu tree; told of every change to a node it shows.
class MenuObserver {
  public:
    virtual ~MenuObserver() = default;
    virtual void menu_changed(const NativeMenu& node, MenuChange change) = 0;
};

struct MenuOptions {
    std::string id;
    std::string text;
    bool enabled = true;
    bool checked = false;
    std::optional<Accelerator> accelerator;
    std::string accelerator_text;  // as the page wrote it
    SharedImage icon;              // none: no icon
    MenuAction action = MenuAction::None;
};

// Every menu object a page holds is one of these, whatever its kind. Only a menu and a submenu
// have items; only a menu can't be an item; an item is in one menu at a time, so every tree is
// as large as the objects in it.
class NativeMenu final : public Resource {
  public:
    // Called when the item is chosen (click, keyboard or accelerator).
    using Activation = std::function<void(const NativeMenu& item)>;
    // What pages call every menu object, whatever its kind.
    static constexpr std::string_view kKindName = "menu object";

    NativeMenu(MenuKind kind, MenuOptions options, Activation on_activate);
    ~NativeMenu() override;
    NativeMenu(const NativeMenu&) = delete;
    NativeMenu& operator=(const NativeMenu&) = delete;

    MenuKind kind() const { return kind_; }
    std::optional<ResourceKind> counted_as() const override { return ResourceKind::Menu; }
    const std::string& id() const { return options_.id; }
    MenuAction action() const { return options_.action; }
    bool has_items() const { return kind_ == MenuKind::Menu || kind_ == MenuKind::Submenu; }
    bool has_text() const;
    bool has_accelerator() const;

    const std::string& text() const { return options_.text; }
    bool enabled() const { return options_.enabled; }
    bool checked() const { return options_.checked; }
    const std::optional<Accelerator>& accelerator() const { return options_.accelerator; }
    const std::string& accelerator_text() const { return options_.accelerator_text; }
    const SharedImage& icon() const { return options_.icon; }

    void set_text(std::string text);
    void set_enabled(bool enabled);
    void set_checked(bool checked);
    // Text empty: no accelerator.
    [[nodiscard]] Expected<void, std::string> set_accelerator(std::string text);
    void set_icon(SharedImage icon);  // null: none

    const std::vector<std::shared_ptr<NativeMenu>>& items() const { return items_; }
    // At `position` (clamped to the end). Refuses menus, items already in a menu (this one
    // included), anything that would contain this one, and trees deeper than kMaxMenuDepth,
    // leaving the items as they were.
    [[nodiscard]] Expected<void, std::string> insert(
        std::size_t position, std::vector<std::shared_ptr<NativeMenu>> items);
    // What insert would refuse, without inserting.
    [[nodiscard]] Expected<void, std::string> can_insert(
        const std::vector<std::shared_ptr<NativeMenu>>& items) const;
    // False when the item isn't a direct item of this one.
    bool remove(const NativeMenu& item);
    // Out of the menu it is an item of, if any.
    void detach();
    // nullptr when the position is past the end.
    std::shared_ptr<NativeMenu> remove_at(std::size_t position);
    // Depth first, this node excluded.
    std::shared_ptr<NativeMenu> find(std::string_view id) const;
    bool contains(const NativeMenu& node) const;
    // The menu this is an item of; nullptr for a root.
    const NativeMenu* parent() const { return parent_; }
    // Levels of items below this one (0 for an item without items).
    std::size_t height() const { return height_; }

    // Views call this when the person chooses the item.
    void activate() const;

    // The id the page that made this object holds it by (0 until it has one).
    ResourceId resource_id = 0;

    void add_observer(MenuObserver* observer);
    void remove_observer(MenuObserver* observer);

  private:
    void notify(MenuChange change);
    // Levels above this one, up to its root.
    std::size_t depth() const;
    // After the items changed: the heights of this one and those above it.
    void update_heights();

    MenuKind kind_;
    MenuOptions options_;
    Activation on_activate_;
    std::vector<std::shared_ptr<NativeMenu>> items_;
    NativeMenu* parent_ = nullptr;  // holds this one in items_, so outlives the link
    std::size_t height_ = 0;
    std::vector<MenuObserver*> observers_;
};

std::string_view menu_kind_name(MenuKind kind);
// Every kind by the name pages give it.
std::span<const std::pair<std::string_view, MenuKind>> menu_kinds();

}  // namespace quarnel::host
