// The tray icon through GtkStatusIcon, which embeds itself in an X11 system tray (XEmbed), for
// plain X11 trays; where a StatusNotifier host runs, the icon is a StatusNotifierItem instead
// (tray_icon_sni.cpp). GtkStatusIcon is deprecated in GTK 3 but is its only tray that reports which
// button clicked where; the deprecation warnings are silenced in this file alone.
#include <gtk/gtk.h>

#include <exception>

#include "host/gtk/gobject_ptr.hpp"
#include "host/gtk/shared_pixbuf.hpp"
#include "host/gtk/tray_icon_sni.hpp"
#include "host/tray_icon.hpp"

namespace quarnel::host {

using gtk::GObjectPtr;

G_GNUC_BEGIN_IGNORE_DEPRECATIONS

namespace {

int screen_scale() { return gdk_window_get_scale_factor(gdk_get_default_root_window()); }

class GtkTrayIcon final : public TrayIcon {
  public:
    GtkTrayIcon(SharedImage image, ClickHandler on_click)
        : icon_(gtk_status_icon_new()), on_click_(std::move(on_click)) {
        set_image(std::move(image));
        g_signal_connect(icon_.get(), "button-press-event", G_CALLBACK(&on_button_press), this);
        gtk_status_icon_set_visible(icon_.get(), TRUE);
    }
    ~GtkTrayIcon() override {
        g_signal_handlers_disconnect_by_data(icon_.get(), this);
        gtk_status_icon_set_visible(icon_.get(), FALSE);
    }

    void set_image(SharedImage image) override {
        auto pixbuf = gtk::shared_pixbuf(image);
        if (!pixbuf) return;
        gtk_status_icon_set_from_pixbuf(icon_.get(), pixbuf.get());
    }
    void set_tooltip(const std::string& text) override {
        gtk_status_icon_set_tooltip_text(icon_.get(), text.empty() ? nullptr : text.c_str());
    }
    void set_title(const std::string& title) override {
        gtk_status_icon_set_title(icon_.get(), title.c_str());
    }
    void set_visible(bool visible) override { gtk_status_icon_set_visible(icon_.get(), visible); }
    bool is_visible() const override { return gtk_status_icon_get_visible(icon_.get()); }
    std::optional<TrayRect> rect() const override {
        GdkRectangle area{};
        if (!gtk_status_icon_is_embedded(icon_.get()) ||
            !gtk_status_icon_get_geometry(icon_.get(), nullptr, &area, nullptr))
            return std::nullopt;
        const int scale = screen_scale();
        return TrayRect{
            .position = {area.x * scale, area.y * scale},
            .size = {static_cast<std::uint32_t>(area.width * scale),
                     static_cast<std::uint32_t>(area.height * scale)},
        };
    }

  private:
    static gboolean on_button_press(GtkStatusIcon*, GdkEventButton* event, gpointer data) {
        auto* self = static_cast<GtkTrayIcon*>(data);
        // GTK sends a press for each click and one more event for the double click.
        if (event->type != GDK_BUTTON_PRESS && event->type != GDK_2BUTTON_PRESS) return FALSE;
        TrayClick click;
        switch (event->button) {
            case 1:
                click.button = TrayClick::Button::Left;
                break;
            case 2:
                click.button = TrayClick::Button::Middle;
                break;
            case 3:
                click.button = TrayClick::Button::Right;
                break;
            default:
                return FALSE;
        }
        click.double_click = event->type == GDK_2BUTTON_PRESS;
        const int scale = screen_scale();
        click.position = {static_cast<std::int32_t>(event->x_root * scale),
                          static_cast<std::int32_t>(event->y_root * scale)};
        try {
            self->on_click_(click);
        } catch (const std::exception&) {
            // Nothing may be thrown through GTK; a click that could not be delivered is dropped.
        }
        return TRUE;
    }

    GObjectPtr<GtkStatusIcon> icon_;
    ClickHandler on_click_;
};

}  // namespace

Expected<std::unique_ptr<TrayIcon>, std::string> create_tray_icon(SharedImage image,
                                                                  TrayIcon::ClickHandler on_click) {
    if (gtk::status_notifier_host_present()) {
        auto item = gtk::create_status_notifier_icon(image, on_click);
        if (item) return item;
        // An item the host could not take: an X11 tray may still be there.
    }
    return std::unique_ptr<TrayIcon>(std::make_unique<GtkTrayIcon>(image, std::move(on_click)));
}

G_GNUC_END_IGNORE_DEPRECATIONS

}  // namespace quarnel::host
