// The smallest WebKitGTK program that shows a page in a 1280×800 window: the yardstick
// for the shell's own start-up cost. Usage: bare_window URL
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    gtk_init(nullptr, nullptr);
    WebKitWebsiteDataManager* data = webkit_website_data_manager_new_ephemeral();
    // The bench serves a throw-away certificate.
    webkit_website_data_manager_set_tls_errors_policy(data, WEBKIT_TLS_ERRORS_POLICY_IGNORE);
    WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(data);
    auto* view =
        WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, nullptr));
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), "bare");
    gtk_window_set_default_size(GTK_WINDOW(window), 1280, 800);
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
    webkit_web_view_load_uri(view, argv[1]);
    gtk_widget_show_all(window);
    gtk_main();
    g_object_unref(context);
    g_object_unref(data);
    return 0;
}
