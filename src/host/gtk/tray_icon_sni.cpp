// org.kde.StatusNotifierItem over GDBus. The item owns a name of its own on the session bus,
// exports its object there and announces the name to the watcher; the watcher drops the item
// when the name goes away, which happens when the icon is destroyed.
#include "host/gtk/tray_icon_sni.hpp"

#include <gio/gio.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <string_view>

#include "host/gtk/gobject_ptr.hpp"

namespace quarnel::host::gtk {

namespace {

// Publishes one tray icon to the desktop's tray host and turns the host's calls back into clicks.
// create_status_notifier_icon opens a connection, wraps it in the icon object and calls publish,
// which exports the object, takes a bus name and then registers that name; if a step fails, the
// half-made icon is destroyed and its connection closes. From then on the host pulls state: a
// setter stores the new value and emits a signal, and the host reads the properties again through
// property(). status_notifier_host_present is a separate probe that uses the process's shared bus
// connection.
constexpr const char* kWatcherName = "org.kde.StatusNotifierWatcher";
constexpr const char* kWatcherPath = "/StatusNotifierWatcher";
constexpr const char* kItemInterface = "org.kde.StatusNotifierItem";
constexpr const char* kItemPath = "/StatusNotifierItem";
// A host that hangs must not hold up the page's command for long.
constexpr int kCallTimeoutMs = 2000;

// GDBus checks incoming calls against this description before it calls the handlers, which is why
// on_method can unpack "(ii)" without testing the argument types. A property added here also needs
// a branch in property(), unless an empty string is a valid answer for it.
constexpr const char* kIntrospection = R"xml(<node>
  <interface name="org.kde.StatusNotifierItem">
    <property name="Category" type="s" access="read"/>
    <property name="Id" type="s" access="read"/>
    <property name="Title" type="s" access="read"/>
    <property name="Status" type="s" access="read"/>
    <property name="WindowId" type="i" access="read"/>
    <property name="IconName" type="s" access="read"/>
    <property name="IconPixmap" type="a(iiay)" access="read"/>
    <property name="OverlayIconName" type="s" access="read"/>
    <property name="OverlayIconPixmap" type="a(iiay)" access="read"/>
    <property name="AttentionIconName" type="s" access="read"/>
    <property name="AttentionIconPixmap" type="a(iiay)" access="read"/>
    <property name="ToolTip" type="(sa(iiay)ss)" access="read"/>
    <property name="ItemIsMenu" type="b" access="read"/>
    <method name="Activate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="SecondaryActivate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="ContextMenu"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="Scroll"><arg name="delta" type="i" direction="in"/><arg name="orientation" type="s" direction="in"/></method>
    <signal name="NewTitle"/>
    <signal name="NewIcon"/>
    <signal name="NewAttentionIcon"/>
    <signal name="NewOverlayIcon"/>
    <signal name="NewToolTip"/>
    <signal name="NewStatus"><arg name="status" type="s"/></signal>
  </interface>
</node>)xml";

struct NodeInfoUnref {
    void operator()(GDBusNodeInfo* info) const { g_dbus_node_info_unref(info); }
};
using NodeInfoPtr = std::unique_ptr<GDBusNodeInfo, NodeInfoUnref>;

// For references the code owns, such as call replies. The floating variants passed as call
// parameters must not be wrapped in it, because GDBus takes those over.
struct VariantUnref {
    void operator()(GVariant* value) const {
        if (value) g_variant_unref(value);
    }
};
using VariantPtr = std::unique_ptr<GVariant, VariantUnref>;

// Whether this process has a session bus configured. Asking GIO for the bus without one would
// have it try to autolaunch a bus through X11, which is no business of a tray icon.
bool session_bus_configured() {
    // A variable that is set but empty counts as unset, and the socket in the runtime directory is
    // tried next, for example /run/user/1000/bus.
    const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    if (address && *address) return true;
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    std::error_code ignored;
    // The overload with an error code makes a directory that can't be examined count as no bus
    // instead of throwing.
    return runtime && std::filesystem::exists(std::filesystem::path(runtime) / "bus", ignored);
}

// A connection of the item's own: hosts find an item at a fixed object path under its bus
// name, so two items can't share one connection. Closing it takes the name off the bus.
GObjectPtr<GDBusConnection> private_session_bus(GError** error) {
    GCharPtr address(g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, error));
    if (!address) return nullptr;
    // The message bus flag makes GDBus send the initial Hello, without which the bus would refuse
    // the later RequestName. Unlike the shared connection from g_bus_get_sync, this one doesn't
    // end the process when it closes.
    return GObjectPtr<GDBusConnection>(g_dbus_connection_new_for_address_sync(
        address.get(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, error));
}

// The icon as the item's a(iiay): one ARGB32 pixmap, bytes in network order.
GVariant* pixmap_of(const Image& image) {
    GVariantBuilder pixmaps;
    g_variant_builder_init(&pixmaps, G_VARIANT_TYPE("a(iiay)"));
    const std::size_t pixels = static_cast<std::size_t>(image.width) * image.height;
    // A buffer whose size doesn't match the dimensions gives an empty array instead of a read past
    // its end. A 22 by 22 image has 484 pixels and must hold exactly 1936 bytes.
    if (image.width > 0 && image.height > 0 && image.rgba.size() == pixels * 4) {
        auto* argb = static_cast<guchar*>(g_malloc(pixels * 4));
        for (std::size_t i = 0; i < pixels; ++i) {
            const std::uint8_t* in = &image.rgba[i * 4];
            guchar* out = argb + i * 4;
            // Alpha moves from last to first: the RGBA bytes 10 20 30 FF become FF 10 20 30.
            // Writing single bytes gives the same order on little and big endian machines.
            out[0] = in[3];
            out[1] = in[0];
            out[2] = in[1];
            out[3] = in[2];
        }
        // The variant takes over the buffer without copying it and frees it with g_free, so argb
        // must not be freed or changed after this.
        GVariant* data =
            g_variant_new_from_data(G_VARIANT_TYPE("ay"), argb, pixels * 4, TRUE, g_free, argb);
        g_variant_builder_add(&pixmaps, "(ii@ay)", image.width, image.height, data);
    }
    return g_variant_builder_end(&pixmaps);
}

// The element type has to be given, as there are no children to infer it from.
GVariant* empty_pixmaps() { return g_variant_new_array(G_VARIANT_TYPE("(iiay)"), nullptr, 0); }

// The counter keeps several icons of one process apart: with process id 4242 the first name ends
// in -4242-1 and the second in -4242-2.
std::string item_name() {
    static int next = 0;
    return std::string(kItemInterface) + "-" + std::to_string(getpid()) + "-" +
           std::to_string(++next);
}

// GDBus holds a plain pointer to this object and calls it from the main context of the thread that
// ran publish. The icon must therefore be destroyed on that thread.
class SniTrayIcon final : public TrayIcon {
  public:
    SniTrayIcon(GObjectPtr<GDBusConnection> bus, ClickHandler on_click)
        : bus_(std::move(bus)), on_click_(std::move(on_click)), name_(item_name()) {}

    ~SniTrayIcon() override {
        // Zero means publish failed before the export. Unregistering comes first, so that no
        // further call reaches this object while the connection closes asynchronously.
        if (registration_) g_dbus_connection_unregister_object(bus_.get(), registration_);
        // The watcher sees the name go with the connection and drops the item.
        g_dbus_connection_close(bus_.get(), nullptr, nullptr, nullptr);
    }

    Expected<void, std::string> publish(SharedImage image) {
        // Stored before the export because property() dereferences image_ without a check; the
        // caller must pass a non-null image.
        image_ = std::move(image);
        GError* error = nullptr;
        NodeInfoPtr node(g_dbus_node_info_new_for_xml(kIntrospection, &error));
        if (!node) return failure("the item's interface", error);
        static const GDBusInterfaceVTable vtable = {&on_method, &on_get_property, nullptr, {}};
        // The registration keeps its own reference to the interface description, so node may go
        // when publish returns. The object is exported before the watcher hears of it, so a host
        // that reacts at once finds something at the path.
        registration_ = g_dbus_connection_register_object(
            bus_.get(), kItemPath, node->interfaces[0], &vtable, this, nullptr, &error);
        if (!registration_) return failure("exporting the item", error);

        VariantPtr owned(g_dbus_connection_call_sync(
            bus_.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
            "RequestName", g_variant_new("(su)", name_.c_str(), 4u /* DO_NOT_QUEUE */),
            G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, nullptr, &error));
        if (!owned) return failure("taking the bus name " + name_, error);
        guint reply = 0;
        g_variant_get(owned.get(), "(u)", &reply);
        // A name that is already owned comes back as an ordinary reply with another code, not as a
        // D-Bus error, so a successful call alone proves nothing.
        if (reply != 1 /* PRIMARY_OWNER */) return unexpected("bus name " + name_ + " is taken");

        // Without a running watcher this fails instead of starting one. The wait doesn't run the
        // main loop, so property reads a host sends meanwhile are answered only after the caller
        // is back in its loop.
        VariantPtr registered(g_dbus_connection_call_sync(
            bus_.get(), kWatcherName, kWatcherPath, kWatcherName, "RegisterStatusNotifierItem",
            g_variant_new("(s)", name_.c_str()), nullptr, G_DBUS_CALL_FLAGS_NO_AUTO_START,
            kCallTimeoutMs, nullptr, &error));
        if (!registered) return failure("registering with the StatusNotifier watcher", error);
        return {};
    }

    void set_image(SharedImage image) override {
        // An image without area leaves the current icon in place and sends no signal.
        if (image->width <= 0 || image->height <= 0) return;
        image_ = std::move(image);
        emit("NewIcon", nullptr);
    }
    void set_tooltip(const std::string& text) override {
        tooltip_ = text;
        emit("NewToolTip", nullptr);
    }
    void set_title(const std::string& title) override {
        title_ = title;
        emit("NewTitle", nullptr);
    }
    // Hiding keeps the item exported and registered; only its status changes, from "Active" to
    // "Passive". visible_ must be updated before the signal is built, since status() reads it.
    void set_visible(bool visible) override {
        if (visible == visible_) return;
        visible_ = visible;
        emit("NewStatus", g_variant_new("(s)", status()));
    }
    bool is_visible() const override { return visible_; }
    // Hosts don't say where they show the item.
    std::optional<TrayRect> rect() const override { return std::nullopt; }

  private:
    // Takes ownership of the error, which may be null, and frees it once its message has been
    // copied into the result.
    static Expected<void, std::string> failure(const std::string& what, GError* error) {
        GErrorPtr owned(error);
        return unexpected(what + " failed: " + (error ? error->message : "unknown error"));
    }

    const char* status() const { return visible_ ? "Active" : "Passive"; }

    // The null destination broadcasts the signal to whoever listens. Floating parameters are
    // consumed by the call, and a failure to send is ignored.
    void emit(const char* signal, GVariant* parameters) {
        g_dbus_connection_emit_signal(bus_.get(), nullptr, kItemPath, kItemInterface, signal,
                                      parameters, nullptr);
    }

    // Returns a floating reference, which GDBus takes over. The names are compared in turn, and
    // the last line answers for those that no branch matched.
    GVariant* property(const char* name) const {
        const std::string_view p = name;
        if (p == "Category") return g_variant_new_string("ApplicationStatus");
        if (p == "Id") return g_variant_new_string(g_get_prgname() ? g_get_prgname() : "quarnel");
        if (p == "Title") return g_variant_new_string(title_.c_str());
        if (p == "Status") return g_variant_new_string(status());
        if (p == "WindowId") return g_variant_new_int32(0);
        if (p == "IconPixmap") return pixmap_of(*image_);
        if (p == "OverlayIconPixmap" || p == "AttentionIconPixmap") return empty_pixmaps();
        if (p == "ToolTip")
            return g_variant_new("(s@a(iiay)ss)", "", empty_pixmaps(), tooltip_.c_str(), "");
        // Tells the host that the item is more than a menu, so a plain click should arrive as
        // Activate.
        if (p == "ItemIsMenu") return g_variant_new_boolean(FALSE);
        return g_variant_new_string("");  // the icon names: the item has pixmaps only
    }

    static GVariant* on_get_property(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                                     const gchar* name, GError**, gpointer data) {
        return static_cast<SniTrayIcon*>(data)->property(name);
    }

    // Each path must answer the invocation exactly once, because returning a value also gives up
    // the reference to it.
    static void on_method(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                          const gchar* method, GVariant* parameters,
                          GDBusMethodInvocation* invocation, gpointer data) {
        auto* self = static_cast<SniTrayIcon*>(data);
        const std::string_view m = method;
        TrayClick click;
        if (m == "Activate") {
            click.button = TrayClick::Button::Left;
        } else if (m == "SecondaryActivate") {
            click.button = TrayClick::Button::Middle;
        } else if (m == "ContextMenu") {
            click.button = TrayClick::Button::Right;
        } else {  // Scroll: the page has no use for it
            g_dbus_method_invocation_return_value(invocation, nullptr);
            return;
        }
        gint32 x = 0;
        gint32 y = 0;
        g_variant_get(parameters, "(ii)", &x, &y);
        click.position = {x, y};
        // Reply first: the handler may open a menu with a loop of its own, or remove this icon.
        g_dbus_method_invocation_return_value(invocation, nullptr);
        try {
            // Nothing may use self after this call, since the icon may no longer exist.
            self->on_click_(click);
        } catch (const std::exception&) {
            // Nothing may be thrown through GDBus; a click that could not be delivered is dropped.
        }
    }

    GObjectPtr<GDBusConnection> bus_;
    ClickHandler on_click_;
    std::string name_;
    guint registration_ = 0;
    // Null until publish stores the first image.
    SharedImage image_;
    std::string tooltip_;
    std::string title_;
    bool visible_ = true;
};

}  // namespace

// Each failure on the way, be it no bus, no watcher, a timeout or an unexpected reply, counts as
// no host.
bool status_notifier_host_present() {
    if (!session_bus_configured()) return false;
    GObjectPtr<GDBusConnection> bus(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr));
    if (!bus) return false;
    VariantPtr reply(g_dbus_connection_call_sync(
        bus.get(), kWatcherName, kWatcherPath, "org.freedesktop.DBus.Properties", "Get",
        g_variant_new("(ss)", kWatcherName, "IsStatusNotifierHostRegistered"),
        G_VARIANT_TYPE("(v)"), G_DBUS_CALL_FLAGS_NO_AUTO_START, kCallTimeoutMs, nullptr, nullptr));
    if (!reply) return false;
    VariantPtr value;
    {
        GVariant* inner = nullptr;
        g_variant_get(reply.get(), "(v)", &inner);
        // Unpacking "v" hands out a new reference, which value now releases.
        value.reset(inner);
    }
    // The type is tested first because the reply's "v" can hold anything, and
    // g_variant_get_boolean accepts only a boolean.
    return g_variant_is_of_type(value.get(), G_VARIANT_TYPE_BOOLEAN) &&
           g_variant_get_boolean(value.get());
}

Expected<std::unique_ptr<TrayIcon>, std::string> create_status_notifier_icon(
    SharedImage image, TrayIcon::ClickHandler on_click) {
    GError* error = nullptr;
    auto bus = private_session_bus(&error);
    if (!bus) {
        GErrorPtr owned(error);
        return unexpected("connecting to the session bus failed: " +
                          std::string(error ? error->message : "unknown error"));
    }
    auto icon = std::make_unique<SniTrayIcon>(std::move(bus), std::move(on_click));
    // On failure the early return destroys icon, which withdraws whatever publish had already set
    // up.
    if (auto published = icon->publish(image); !published) return unexpected(published.error());
    return std::unique_ptr<TrayIcon>(std::move(icon));
}

}  // namespace quarnel::host::gtk
