/*
 * Shows a NativeMenu tree as a GTK menu bar or popup menu and keeps the two in step. Building
 * walks the tree, observes its nodes and records a widget for each item; changes then come back
 * through menu_changed, which patches the recorded widgets or rebuilds them all. In the other
 * direction, a chosen item reaches activated, which updates the node and runs its action. A flag
 * separates the view's own updates from the user's choices.
 */
#include "host/gtk/menu_view.hpp"

#include <algorithm>

#include "host/gtk/gobject_ptr.hpp"
#include "host/gtk/shared_pixbuf.hpp"

namespace quarnel::host::gtk {

namespace {

constexpr int kIconSize = 16;
constexpr const char* kNodeKey = "quarnel-menu-node";

// Larger icons shrink to fit kIconSize on their longer side, and smaller ones keep their size. 32
// x 24 gives a scale of 0.5 and 16 x 12; 64 x 2 gives 0.25 and would round down to a height of 0,
// so each side is held at 1 or more. Null means that the item is shown without an icon.
GtkWidget* icon_widget(const SharedImage& icon) {
    auto pixbuf = shared_pixbuf(icon);
    if (!pixbuf) return nullptr;
    const Image& image = *icon;
    if (image.width > kIconSize || image.height > kIconSize) {
        double scale = static_cast<double>(kIconSize) / std::max(image.width, image.height);
        pixbuf.reset(gdk_pixbuf_scale_simple(
            pixbuf.get(), std::max(1, static_cast<int>(image.width * scale)),
            std::max(1, static_cast<int>(image.height * scale)), GDK_INTERP_BILINEAR));
    }
    return pixbuf ? gtk_image_new_from_pixbuf(pixbuf.get()) : nullptr;
}

struct GtkKey {
    guint key = 0;
    GdkModifierType modifiers = GdkModifierType(0);
};

// Goes through GTK's textual form of the accelerator. Text that GTK cannot parse leaves key at 0,
// and make_item then shows and registers no shortcut.
GtkKey gtk_key(const Accelerator& accelerator) {
    GtkKey result;
    gtk_accelerator_parse(gtk_accelerator_text(accelerator).c_str(), &result.key,
                          &result.modifiers);
    return result;
}

}  // namespace

// Turns '&' mnemonics into GTK's '_' ones. A doubled '&' is a literal one, and a literal '_' is
// doubled so that GTK doesn't take it for a marker: "&Save_as && quit" becomes "_Save__as & quit".
std::string gtk_mnemonic_text(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '_') {
            out += "__";
        } else if (c == '&' && i + 1 < text.size() && text[i + 1] == '&') {
            out += '&';
            ++i;
        } else if (c == '&') {
            out += '_';
        } else {
            out += c;
        }
    }
    return out;
}

MenuView::MenuView(std::shared_ptr<NativeMenu> root, Shape shape, GtkAccelGroup* accelerators,
                   RunAction run_action)
    : root_(std::move(root)),
      shape_(shape),
      accelerators_(accelerators),
      run_action_(std::move(run_action)) {
    shell_ = shape_ == Shape::Bar ? gtk_menu_bar_new() : gtk_menu_new();
    // New widgets carry a floating reference. Sinking it makes the view an owner, so the shell
    // stays valid when a container it was put in lets go of it.
    g_object_ref_sink(shell_);
    build();
    gtk_widget_show(shell_);
}

MenuView::~MenuView() {
    // Observers are removed first, so that no node can report a change to a view that is going
    // away.
    clear();
    gtk_widget_destroy(shell_);
    g_object_unref(shell_);
}

void MenuView::build() {
    // The root has no item of its own, the shell stands for it, but it must be observed for
    // changes to its list of children.
    observe(*root_);
    fill(GTK_MENU_SHELL(shell_), *root_);
}

void MenuView::clear() {
    // The nodes are held as plain pointers, so they must still exist when the view lets go of
    // them.
    for (auto* node : observed_) node->remove_observer(this);
    observed_.clear();
    shown_.clear();
    // The list is a copy, so destroying widgets doesn't disturb the walk. Destroying an item takes
    // its submenu with it, which is why only the top level is visited.
    GList* children = gtk_container_get_children(GTK_CONTAINER(shell_));
    for (GList* it = children; it; it = it->next) gtk_widget_destroy(GTK_WIDGET(it->data));
    g_list_free(children);
}

void MenuView::observe(const NativeMenu& node) {
    // Observing doesn't change the node's state, only who is told about it.
    auto* mutable_node = const_cast<NativeMenu*>(&node);
    mutable_node->add_observer(this);
    observed_.push_back(mutable_node);
}

// Recurses into submenus, and items of all depths land in the same flat observed_ and shown_
// lists, so menu_changed needs no walk of the tree.
void MenuView::fill(GtkMenuShell* shell, const NativeMenu& menu) {
    for (const auto& item : menu.items()) {
        observe(*item);
        GtkWidget* widget = make_item(*item);
        if (item->kind() == MenuKind::Submenu) {
            GtkWidget* submenu = gtk_menu_new();
            fill(GTK_MENU_SHELL(submenu), *item);
            gtk_menu_item_set_submenu(GTK_MENU_ITEM(widget), submenu);
        }
        gtk_menu_shell_append(shell, widget);
        gtk_widget_show_all(widget);
    }
}

GtkWidget* MenuView::make_item(const NativeMenu& node) {
    if (node.kind() == MenuKind::Separator) {
        GtkWidget* separator = gtk_separator_menu_item_new();
        // The null label makes menu_changed pass over separators.
        shown_.push_back(Shown{&node, separator, nullptr});
        return separator;
    }
    GtkWidget* item =
        node.kind() == MenuKind::Check ? gtk_check_menu_item_new() : gtk_menu_item_new();
    GtkWidget* label = gtk_accel_label_new("");
    gtk_label_set_text_with_mnemonic(GTK_LABEL(label), gtk_mnemonic_text(node.text()).c_str());
    gtk_label_set_xalign(GTK_LABEL(label), 0.0f);
    gtk_accel_label_set_accel_widget(GTK_ACCEL_LABEL(label), item);
    GtkWidget* icon =
        node.kind() == MenuKind::Icon && node.icon() ? icon_widget(node.icon()) : nullptr;
    if (icon) {
        GtkWidget* box = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6);
        gtk_box_pack_start(GTK_BOX(box), icon, FALSE, FALSE, 0);
        gtk_box_pack_start(GTK_BOX(box), label, TRUE, TRUE, 0);
        gtk_container_add(GTK_CONTAINER(item), box);
    } else {
        gtk_container_add(GTK_CONTAINER(item), label);
    }
    // Setting a check item active emits "activate", so this has to happen before the handler is
    // connected below.
    if (node.kind() == MenuKind::Check)
        gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(item), node.checked());
    gtk_widget_set_sensitive(item, node.enabled());
    if (node.accelerator()) {
        GtkKey key = gtk_key(*node.accelerator());
        if (key.key != 0) {
            gtk_accel_label_set_accel(GTK_ACCEL_LABEL(label), key.key, key.modifiers);
            // Only a menu bar with an accelerator group reacts to the keys; a popup menu just
            // displays them beside the label.
            if (accelerators_ && shape_ == Shape::Bar)
                gtk_widget_add_accelerator(item, "activate", accelerators_, key.key, key.modifiers,
                                           GTK_ACCEL_VISIBLE);
        }
    }
    g_object_set_data(G_OBJECT(item), kNodeKey, const_cast<NativeMenu*>(&node));
    g_signal_connect(item, "activate", G_CALLBACK(+[](GtkWidget* widget, gpointer self) {
                         static_cast<MenuView*>(self)->activated(widget);
                     }),
                     this);
    shown_.push_back(Shown{&node, item, label});
    return item;
}

void MenuView::activated(GtkWidget* item) {
    if (updating_) return;
    auto* node = static_cast<NativeMenu*>(g_object_get_data(G_OBJECT(item), kNodeKey));
    if (!node || node->has_items()) return;  // opening a submenu chooses nothing
    // GTK has already flipped the item when the handler runs, so its state is copied, not
    // inverted. The node is updated first so that the action and activate see the new value.
    if (node->kind() == MenuKind::Check)
        node->set_checked(gtk_check_menu_item_get_active(GTK_CHECK_MENU_ITEM(item)));
    if (node->action() != MenuAction::None && run_action_) run_action_(node->action());
    node->activate();
}

void MenuView::menu_changed(const NativeMenu& node, MenuChange change) {
    // These changes affect which widgets an item consists of or what is registered for it, and
    // make_item decides that, so everything is built anew. The other changes are patched in place,
    // which leaves an open menu standing.
    if (change == MenuChange::Children || change == MenuChange::Accelerator ||
        change == MenuChange::Icon) {
        clear();
        build();
        return;
    }
    // Changing a check item from code emits "activate" just as a click does. Without the flag,
    // activated would run the node's action although nobody chose it.
    updating_ = true;
    for (const auto& shown : shown_) {
        if (shown.node != &node || !shown.label) continue;
        switch (change) {
            case MenuChange::Text:
                gtk_label_set_text_with_mnemonic(GTK_LABEL(shown.label),
                                                 gtk_mnemonic_text(node.text()).c_str());
                break;
            case MenuChange::Enabled:
                gtk_widget_set_sensitive(shown.item, node.enabled());
                break;
            case MenuChange::Checked:
                if (GTK_IS_CHECK_MENU_ITEM(shown.item))
                    gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(shown.item), node.checked());
                break;
            default:
                break;
        }
    }
    updating_ = false;
}

}  // namespace quarnel::host::gtk
