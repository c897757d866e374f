// The menu bar and pop-up menus of a GTK web window.
#include "host/gtk/web_window.hpp"

namespace quarnel::host::gtk {

// Gives the window its menu bar and pop-up menus, and routes their standard items to the web view
// through one shared callback. The web view starts as the window's direct child; the first bar
// needed moves it into a vertical box, which is then reused. The window owns the bar and the
// latest pop-up, and each is replaced when another is set.
MenuView::RunAction WebWindow::menu_actions() {
    // The menu views are owned by the window, so a strong pointer in their callback would form a
    // cycle and keep it alive.
    std::weak_ptr<WebWindow> weak = weak_from_this();
    return [weak](MenuAction action) {
        auto self = weak.lock();
        if (!self || !self->view_) return;
        const char* command = nullptr;
        switch (action) {
            case MenuAction::Undo:
                command = WEBKIT_EDITING_COMMAND_UNDO;
                break;
            case MenuAction::Redo:
                command = WEBKIT_EDITING_COMMAND_REDO;
                break;
            case MenuAction::Cut:
                command = WEBKIT_EDITING_COMMAND_CUT;
                break;
            case MenuAction::Copy:
                command = WEBKIT_EDITING_COMMAND_COPY;
                break;
            case MenuAction::Paste:
                command = WEBKIT_EDITING_COMMAND_PASTE;
                break;
            case MenuAction::SelectAll:
                command = WEBKIT_EDITING_COMMAND_SELECT_ALL;
                break;
            case MenuAction::Reload:
                webkit_web_view_reload(self->view_);
                return;
            case MenuAction::None:
                return;
        }
        // Only the editing cases break out to here, so command is set; Reload and None have
        // already returned.
        webkit_web_view_execute_editing_command(self->view_, command);
    };
}

GtkBox* WebWindow::content_box() {
    GtkWindow* window = frame_->window();
    if (box_ || !window || !view_) return box_;
    // The web view moves into the box; the extra reference keeps it alive on the way.
    GObjectPtr<GtkWidget> view(GTK_WIDGET(g_object_ref(view_)));
    // A widget has one parent at a time, and the window holds one child, so the view must leave
    // before the box goes in.
    gtk_container_remove(GTK_CONTAINER(window), view.get());
    box_ = GTK_BOX(gtk_box_new(GTK_ORIENTATION_VERTICAL, 0));
    // Expand and fill give the view all the height the bars leave.
    gtk_box_pack_end(box_, view.get(), TRUE, TRUE, 0);
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(box_));
    gtk_widget_show(GTK_WIDGET(box_));
    return box_;
}

Expected<void, std::string> WebWindow::set_menu_bar(std::shared_ptr<NativeMenu> menu) {
    if (!menu) {
        menu_bar_.reset();  // the window keeps its size; the web view takes the room back
        return {};
    }
    // Checked before anything changes, so a refused menu leaves the present bar in place.
    if (menu->kind() != MenuKind::Menu)
        return unexpected(std::string("only a menu can be a menu bar"));
    GtkBox* box = content_box();
    if (!box) return unexpected(std::string("the window is closed"));
    // Made with the first bar and kept after it is removed; handle_key asks the menu only once
    // this exists.
    if (!accelerators_) {
        accelerators_.reset(gtk_accel_group_new());
        gtk_window_add_accel_group(frame_->window(), accelerators_.get());
    }
    menu_bar_.reset();
    auto view = std::make_unique<MenuView>(std::move(menu), MenuView::Shape::Bar,
                                           accelerators_.get(), menu_actions());
    // This packs the bar after the web view, so the reorder that follows is needed to bring it to
    // the top.
    gtk_box_pack_start(box, view->widget(), FALSE, FALSE, 0);
    gtk_box_reorder_child(box, view->widget(), 0);  // above any bar shown already
    menu_bar_ = std::move(view);
    return {};
}

std::shared_ptr<NativeMenu> WebWindow::menu_bar() const {
    return menu_bar_ ? menu_bar_->root() : nullptr;
}

Expected<void, std::string> WebWindow::popup_menu(std::shared_ptr<NativeMenu> menu,
                                                  std::optional<Position> at) {
    GtkWindow* window = frame_->window();
    // An unrealized window has no GdkWindow to place the menu against.
    if (!window || !view_ || !gtk_widget_get_realized(GTK_WIDGET(window)))
        return unexpected(std::string("the window is not shown"));
    // The menu stays open after this method returns, so popup_ keeps its view until the next
    // pop-up. It gets no accelerator group, so its keys aren't registered on the window.
    popup_ = std::make_unique<MenuView>(std::move(menu), MenuView::Shape::Popup, nullptr,
                                        menu_actions());
    GtkMenu* shown = GTK_MENU(popup_->widget());
    GdkWindow* surface = gtk_widget_get_window(GTK_WIDGET(window));
    GdkRectangle rect{0, 0, 1, 1};
    // With only a 30-pixel bar above the view, a position of (10, 20) becomes (10, 50).
    if (at) {
        // From the web view's corner to the toplevel's.
        gtk_widget_translate_coordinates(GTK_WIDGET(view_), GTK_WIDGET(window), at->x, at->y,
                                         &rect.x, &rect.y);
    } else {
        GdkSeat* seat = gdk_display_get_default_seat(gtk_widget_get_display(GTK_WIDGET(window)));
        gdk_window_get_device_position(surface, gdk_seat_get_pointer(seat), &rect.x, &rect.y,
                                       nullptr);
    }
    gtk_menu_popup_at_rect(shown, surface, &rect, GDK_GRAVITY_NORTH_WEST, GDK_GRAVITY_NORTH_WEST,
                           nullptr);
    return {};
}

}  // namespace quarnel::host::gtk
