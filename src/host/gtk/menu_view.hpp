#pragma once
// A menu tree shown with GTK widgets, as a window's menu bar or as a pop-up menu, kept in step
// with the tree while the view lives. Main thread only.
#include <gtk/gtk.h>

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "host/native_menu.hpp"

namespace quarnel::host::gtk {

// "&File" → "_File": page texts mark mnemonics the Windows way.
std::string gtk_mnemonic_text(std::string_view text);

class MenuView final : public MenuObserver {
  public:
    enum class Shape { Bar, Popup };
    // Runs a default-menu action on the window the view belongs to.
    using RunAction = std::function<void(MenuAction)>;

    // `accelerators` (may be null) is the window's group the items' shortcuts are bound in.
    MenuView(std::shared_ptr<NativeMenu> root, Shape shape, GtkAccelGroup* accelerators,
             RunAction run_action);
    ~MenuView() override;
    MenuView(const MenuView&) = delete;
    MenuView& operator=(const MenuView&) = delete;

    // A GtkMenuBar or a GtkMenu, owned by the view.
    GtkWidget* widget() const { return shell_; }
    const std::shared_ptr<NativeMenu>& root() const { return root_; }

    void menu_changed(const NativeMenu& node, MenuChange change) override;

  private:
    struct Shown {
        const NativeMenu* node;
        GtkWidget* item;
        GtkWidget* label;  // null for a separator
    };
    void build();
    void clear();
    void fill(GtkMenuShell* shell, const NativeMenu& menu);
    GtkWidget* make_item(const NativeMenu& node);
    void observe(const NativeMenu& node);
    void activated(GtkWidget* item);

    std::shared_ptr<NativeMenu> root_;
    Shape shape_;
    GtkAccelGroup* accelerators_;
    RunAction run_action_;
    GtkWidget* shell_ = nullptr;
    std::vector<Shown> shown_;
    std::vector<NativeMenu*> observed_;  // once per registration
    bool updating_ = false;              // set while the view changes widgets itself
};

}  // namespace quarnel::host::gtk
