// The yardstick for the shell's page-call round trip: a plain WebKitGTK window whose page
// posts a string to a script message handler and awaits the reply, which is the same string
// made anew. Nothing else sits between the page and the native side.
// Usage: ipc_echo_window URL
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

namespace {

gboolean echo(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
              gpointer) {
    char* text = jsc_value_to_string(value);
    JSCValue* answer = jsc_value_new_string(jsc_value_get_context(value), text);
    webkit_script_message_reply_return_value(reply, answer);
    g_object_unref(answer);
    g_free(text);
    return TRUE;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    gtk_init(nullptr, nullptr);
    WebKitWebsiteDataManager* data = webkit_website_data_manager_new_ephemeral();
    // The bench serves a throw-away certificate.
    webkit_website_data_manager_set_tls_errors_policy(data, WEBKIT_TLS_ERRORS_POLICY_IGNORE);
    WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(data);
    WebKitUserContentManager* manager = webkit_user_content_manager_new();
    webkit_user_content_manager_register_script_message_handler_with_reply(manager, "echo",
                                                                           nullptr);
    g_signal_connect(manager, "script-message-with-reply-received::echo", G_CALLBACK(echo),
                     nullptr);
    auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context,
                                              "user-content-manager", manager, nullptr));
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), "echo");
    gtk_window_set_default_size(GTK_WINDOW(window), 1280, 800);
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
    webkit_web_view_load_uri(view, argv[1]);
    gtk_widget_show_all(window);
    gtk_main();
    g_object_unref(manager);
    g_object_unref(context);
    g_object_unref(data);
    return 0;
}
