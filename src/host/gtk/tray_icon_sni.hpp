#pragma once
// The tray icon as a StatusNotifierItem on the session bus, for desktops whose tray is a
// StatusNotifier host (KDE, GNOME with the AppIndicator extension, most Wayland panels).
#include <memory>
#include <string>

#include "host/tray_icon.hpp"

namespace quarnel::host::gtk {

// Whether a StatusNotifierWatcher runs on the session bus and reports a host that shows items.
// Never starts a bus or a watcher.
[[nodiscard]] bool status_notifier_host_present();

[[nodiscard]] Expected<std::unique_ptr<TrayIcon>, std::string> create_status_notifier_icon(
    SharedImage image, TrayIcon::ClickHandler on_click);

}  // namespace quarnel::host::gtk
