#pragma once
// A notification-area (tray) icon, per backend. Event-loop thread only.
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "host/description.hpp"
#include "host/window.hpp"
#include "platform/expected.hpp"

namespace quarnel::host {

struct TrayClick {
    enum class Button { Left, Right, Middle };
    Button button = Button::Left;
    bool double_click = false;
    Position position;  // where the pointer was, screen, physical pixels
};

struct TrayRect {
    Position position;  // screen, physical pixels
    Size size;
};

class TrayIcon {
  public:
    using ClickHandler = std::function<void(const TrayClick&)>;
    virtual ~TrayIcon() = default;  // takes the icon out of the tray

    virtual void set_image(SharedImage image) = 0;          // never null
    virtual void set_tooltip(const std::string& text) = 0;  // empty: none
    // The accessible name, where the tray shows no text of its own.
    virtual void set_title(const std::string& title) = 0;
    virtual void set_visible(bool visible) = 0;
    virtual bool is_visible() const = 0;
    // None while the icon isn't in a tray.
    virtual std::optional<TrayRect> rect() const = 0;
};

// The icon shows at once; clicks reach `on_click` on the event-loop thread.
[[nodiscard]] Expected<std::unique_ptr<TrayIcon>, std::string> create_tray_icon(
    SharedImage image, TrayIcon::ClickHandler on_click);

}  // namespace quarnel::host
