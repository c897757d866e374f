// The host's backend on GTK 3 and WebKitGTK.
#include <glib.h>
#include <gtk/gtk.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <cstdlib>
#include <filesystem>

#include "host/backend.hpp"
#include "host/browser/spelling_languages.hpp"
#include "host/gtk/gobject_ptr.hpp"
#include "host/gtk/main_thread.hpp"
#include "host/gtk/recovery_view.hpp"
#include "host/gtk/web_window.hpp"

namespace quarnel::host {

namespace gtk {
namespace {

// On displays without a GPU render node (virtual machines, remote desktops) WebKit's
// DMA-BUF renderer falls back to slow software paths; the plain shared-memory renderer
// is markedly faster there. A choice the user made in the environment is kept.
void choose_renderer() {
    // A missing or unreadable /dev/dri sets ec and gives an empty range instead of an exception,
    // so it counts as having no render node. A node that this user may not both read and write
    // counts as absent too.
    bool has_render_node = false;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator("/dev/dri", ec)) {
        if (entry.path().filename().string().starts_with("renderD") &&
            access(entry.path().c_str(), R_OK | W_OK) == 0) {
            has_render_node = true;
            break;
        }
    }
    // The final 0 tells setenv not to overwrite: a value of 0 already in the environment stays 0.
    if (!has_render_node) setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "1", 0);
}

// Editable fields are checked in the languages of the user's locale, with suggestions in the
// context menu; languages without an installed dictionary are left out by WebKit.
void enable_spelling(WebKitWebContext* context) {
    webkit_web_context_set_spell_checking_enabled(context, TRUE);
    std::vector<std::string_view> names;
    // The views point into strings that GLib owns, so nothing is copied or freed here.
    for (const gchar* const* name = g_get_language_names(); name && *name; ++name)
        names.emplace_back(*name);
    auto languages = browser::spelling_languages(names);
    if (languages.empty()) return;  // WebKit's default
    // WebKit takes a null-terminated array of C strings. The pointers lead into the strings of
    // languages, which must not change or go away before the call below.
    std::vector<const gchar*> list;
    for (const auto& language : languages) list.push_back(language.c_str());
    list.push_back(nullptr);
    webkit_web_context_set_spell_checking_languages(context, list.data());
}

GObjectPtr<GdkPixbuf> pixbuf_from(const Image& image) {
    // The buffer must hold exactly four bytes per pixel without row padding, to match the stride
    // of width * 4 passed below: 32 x 32 needs 4096 bytes. Anything else gives null, and init then
    // sets no default icon.
    if (image.width <= 0 || image.height <= 0 ||
        image.rgba.size() != static_cast<std::size_t>(image.width) * image.height * 4) {
        return nullptr;
    }
    // g_bytes_new copies the pixels and the pixbuf takes its own reference to that copy, so the
    // pixbuf outlives both the image and the reference dropped below.
    GBytes* bytes = g_bytes_new(image.rgba.data(), image.rgba.size());
    GObjectPtr<GdkPixbuf> pixbuf(gdk_pixbuf_new_from_bytes(
        bytes, GDK_COLORSPACE_RGB, TRUE, 8, image.width, image.height, image.width * 4));
    g_bytes_unref(bytes);
    return pixbuf;
}

class GtkBackend final : public Backend {
  public:
    ~GtkBackend() override {
        if (loop_) g_main_loop_unref(loop_);
    }

    Expected<void, std::string> init(const ApplicationDescription& description) override {
        mark_main_thread();
        // The renderer choice travels through the environment, so it has to be in place before GTK
        // and WebKit start up and read it.
        choose_renderer();
        if (!gtk_init_check(nullptr, nullptr))
            return unexpected(std::string("cannot open the display"));
        g_set_prgname(description.config.identifier.c_str());
        g_set_application_name(description.config.product_name.c_str());
        if (auto icon = pixbuf_from(description.default_window_icon))
            gtk_window_set_default_icon(icon.get());

        // Cookies and storage persist per user, beside other per-user data of the application.
        auto data_dir = std::filesystem::path(g_get_user_data_dir()) /
                        description.config.identifier / "webview";
        auto cache_dir = std::filesystem::path(g_get_user_cache_dir()) /
                         description.config.identifier / "webview";
        GObjectPtr<WebKitWebsiteDataManager> data(WEBKIT_WEBSITE_DATA_MANAGER(
            g_object_new(WEBKIT_TYPE_WEBSITE_DATA_MANAGER, "base-data-directory", data_dir.c_str(),
                         "base-cache-directory", cache_dir.c_str(), nullptr)));
        // The context takes its own reference to the data manager, so the local handle may end
        // with init.
        context_.reset(webkit_web_context_new_with_website_data_manager(data.get()));
        enable_spelling(context_.get());
        register_built_in_scheme(context_.get());
        extra_ca_file_ = description.config.extra_ca_file;
        own_origins_ = description.config.own_origins;
        icon_png_ = description.icon_png;
        // A null context means the default one, where run_on_main also attaches its work. When
        // init fails earlier, loop_ stays null, which the destructor and quit both allow for.
        loop_ = g_main_loop_new(nullptr, FALSE);
        return {};
    }

    Expected<std::shared_ptr<Window>, std::string> create_window(const WindowSettings& settings,
                                                                 BackendEvents& events) override {
        auto window = WebWindow::create(
            settings, WebSetup{context_.get(), extra_ca_file_, own_origins_, icon_png_}, events);
        if (!window) return unexpected(window.error());
        return std::shared_ptr<Window>(*window);
    }

    int run_loop(const std::function<void()>& on_ready) override {
        ready_ = &on_ready;
        // on_ready runs from inside the loop, after waiting events of default priority but ahead
        // of GTK's resizing and redrawing, so a quit made there reaches a loop that is running.
        g_idle_add_full(
            G_PRIORITY_HIGH_IDLE,
            [](gpointer self) -> gboolean {
                auto* backend = static_cast<GtkBackend*>(self);
                (*backend->ready_)();
                return G_SOURCE_REMOVE;
            },
            this, nullptr);
        // g_main_loop_quit does nothing to a loop that has not started, so an earlier quit is
        // remembered in the flag. Without this test the loop would start anyway and wait for
        // another quit.
        if (!quit_requested_) g_main_loop_run(loop_);
        return exit_code_;
    }

    void quit(int exit_code) override {
        // run_loop returns this value once the loop ends. A later call replaces an earlier one:
        // quit(0) followed by quit(3) before the return gives 3.
        exit_code_ = exit_code;
        quit_requested_ = true;
        if (loop_) g_main_loop_quit(loop_);
    }

  private:
    GObjectPtr<WebKitWebContext> context_;
    std::string extra_ca_file_;
    std::vector<std::string> own_origins_;
    std::string icon_png_;
    GMainLoop* loop_ = nullptr;
    const std::function<void()>* ready_ = nullptr;
    int exit_code_ = 0;
    bool quit_requested_ = false;
};

}  // namespace
}  // namespace gtk

std::unique_ptr<Backend> make_default_backend() { return std::make_unique<gtk::GtkBackend>(); }

}  // namespace quarnel::host
