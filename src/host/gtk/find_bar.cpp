/*
 * Builds the search row and ties it to the web view's find controller. Typed text and Enter lead
 * to a search, which asks WebKit both to highlight the matches and to count them. The answers come
 * back later as controller signals, and those write the label. The widgets and the controller call
 * back through a raw pointer to the bar, so the destructor has to cut those connections. Closing
 * only hides the row: the text and the last count stay for the next opening.
 */
#include "host/gtk/find_bar.hpp"

#include "host/gtk/test_trace.hpp"

namespace quarnel::host::gtk {

namespace {

// A page can hold any amount of text: counting stops here.
constexpr guint kMaxMatches = 1000;
// Highlighting and counting share these options, so the number shown follows the same rules as the
// marks in the page. With wrap-around, stepping past the last match goes on at the first.
constexpr guint kOptions = WEBKIT_FIND_OPTIONS_CASE_INSENSITIVE | WEBKIT_FIND_OPTIONS_WRAP_AROUND;

GtkWidget* icon_button(const char* icon, const char* tooltip) {
    GtkWidget* button = gtk_button_new_from_icon_name(icon, GTK_ICON_SIZE_BUTTON);
    gtk_widget_set_tooltip_text(button, tooltip);
    gtk_button_set_relief(GTK_BUTTON(button), GTK_RELIEF_NONE);
    // A click leaves the focus in the search field, so typing and Enter go on working there.
    gtk_widget_set_focus_on_click(button, FALSE);
    return button;
}

}  // namespace

FindBar::FindBar(WebKitWebView* view)
    : view_(view), finder_(webkit_web_view_get_find_controller(view)) {
    bar_ = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6);
    gtk_container_set_border_width(GTK_CONTAINER(bar_), 4);
    entry_ = gtk_search_entry_new();
    gtk_entry_set_placeholder_text(GTK_ENTRY(entry_), "Find in page");
    gtk_entry_set_width_chars(GTK_ENTRY(entry_), 28);
    GtkWidget* previous = icon_button("go-up-symbolic", "Previous match (Shift+Enter)");
    GtkWidget* next = icon_button("go-down-symbolic", "Next match (Enter)");
    count_ = gtk_label_new("");
    GtkWidget* close = icon_button("window-close-symbolic", "Close (Esc)");
    gtk_box_pack_start(GTK_BOX(bar_), entry_, FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(bar_), previous, FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(bar_), next, FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(bar_), count_, FALSE, FALSE, 6);
    gtk_box_pack_end(GTK_BOX(bar_), close, FALSE, FALSE, 0);
    buttons_[0] = previous;
    buttons_[1] = next;
    buttons_[2] = close;
    gtk_widget_show_all(bar_);
    // The order matters: show_all marks the children visible while it still reaches them. After
    // that the flag keeps a show_all on the surrounding window from revealing the bar, and open()
    // needs to show only the outer box.
    gtk_widget_set_no_show_all(bar_, TRUE);
    gtk_widget_hide(bar_);

    // GTK sends this signal after a short pause in typing, so a quickly typed word doesn't start a
    // search for each letter.
    g_signal_connect(entry_, "search-changed", G_CALLBACK(+[](GtkSearchEntry*, gpointer self) {
                         static_cast<FindBar*>(self)->search();
                     }),
                     this);
    g_signal_connect(
        entry_, "activate",
        G_CALLBACK(+[](GtkEntry*, gpointer self) { static_cast<FindBar*>(self)->next(); }), this);
    g_signal_connect(entry_, "stop-search", G_CALLBACK(+[](GtkSearchEntry*, gpointer self) {
                         static_cast<FindBar*>(self)->close();
                     }),
                     this);
    g_signal_connect(
        entry_, "key-press-event",
        G_CALLBACK(+[](GtkWidget*, GdkEventKey* event, gpointer self) -> gboolean {
            const bool shift = event->state & GDK_SHIFT_MASK;
            // This handler runs before the entry's own. Returning TRUE keeps Shift+Enter from also
            // firing "activate", which would step forward again.
            if (shift && (event->keyval == GDK_KEY_Return || event->keyval == GDK_KEY_KP_Enter)) {
                static_cast<FindBar*>(self)->previous();
                return TRUE;
            }
            return FALSE;
        }),
        this);
    g_signal_connect_swapped(
        previous, "clicked",
        G_CALLBACK(+[](gpointer self) { static_cast<FindBar*>(self)->previous(); }), this);
    g_signal_connect_swapped(
        next, "clicked", G_CALLBACK(+[](gpointer self) { static_cast<FindBar*>(self)->next(); }),
        this);
    g_signal_connect_swapped(
        close, "clicked", G_CALLBACK(+[](gpointer self) { static_cast<FindBar*>(self)->close(); }),
        this);
    // Counting is asynchronous: the number asked for in search() arrives here.
    g_signal_connect(finder_, "counted-matches",
                     G_CALLBACK(+[](WebKitFindController*, guint count, gpointer self) {
                         static_cast<FindBar*>(self)->show_count(count);
                     }),
                     this);
    g_signal_connect(finder_, "failed-to-find-text",
                     G_CALLBACK(+[](WebKitFindController*, gpointer self) {
                         static_cast<FindBar*>(self)->not_found();
                     }),
                     this);
}

// The widgets may outlive the bar by a moment: the window that holds them is going.
FindBar::~FindBar() {
    // The controller belongs to the view, which lives on, so a late result would otherwise reach a
    // deleted bar.
    g_signal_handlers_disconnect_by_data(finder_, this);
    g_signal_handlers_disconnect_by_data(entry_, this);
    for (GtkWidget* button : buttons_) g_signal_handlers_disconnect_by_data(button, this);
}

void FindBar::open() {
    gtk_widget_show(bar_);
    // Taking the focus this way selects the entry's text by default, so typing replaces the
    // previous term.
    gtk_widget_grab_focus(entry_);
    test_trace("find-bar open");
}

void FindBar::close() {
    // Without this check, closing a bar that is already hidden would pull the focus to the page.
    if (!is_open()) return;
    webkit_find_controller_search_finish(finder_);
    gtk_widget_hide(bar_);
    gtk_widget_grab_focus(GTK_WIDGET(view_));
    test_trace("find-bar closed");
}

bool FindBar::is_open() const { return gtk_widget_get_visible(bar_); }

// Counts only the text field: the bar can be open while the page has the focus.
bool FindBar::has_focus() const { return is_open() && gtk_widget_has_focus(entry_); }

void FindBar::search() {
    const char* text = gtk_entry_get_text(GTK_ENTRY(entry_));
    if (!text || !*text) {
        // An emptied field ends the search and blanks the label, rather than showing "No matches".
        webkit_find_controller_search_finish(finder_);
        gtk_label_set_text(GTK_LABEL(count_), "");
        return;
    }
    webkit_find_controller_search(finder_, text, kOptions, kMaxMatches);
    webkit_find_controller_count_matches(finder_, text, kOptions, kMaxMatches);
}

void FindBar::next() {
    const char* text = gtk_entry_get_text(GTK_ENTRY(entry_));
    if (!text || !*text) return;
    // The first Enter after typing searches; later ones move on.
    if (!webkit_find_controller_get_search_text(finder_)) {
        search();
    } else {
        webkit_find_controller_search_next(finder_);
    }
    test_trace("find next");
}

void FindBar::previous() {
    if (!webkit_find_controller_get_search_text(finder_)) return;
    webkit_find_controller_search_previous(finder_);
    test_trace("find previous");
}

// Gives "1 match" for 1, "1000 matches" for 1000 and "More than 1000 matches" for anything above,
// since exactly the limit is still a full count.
void FindBar::show_count(unsigned count) {
    std::string text;
    if (count == 0) {
        text = "No matches";
    } else if (count > kMaxMatches) {
        text = "More than " + std::to_string(kMaxMatches) + " matches";
    } else {
        text = std::to_string(count) + (count == 1 ? " match" : " matches");
    }
    gtk_label_set_text(GTK_LABEL(count_), text.c_str());
    test_trace("find-count " + text);
}

void FindBar::not_found() { show_count(0); }

}  // namespace quarnel::host::gtk
