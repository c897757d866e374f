// host:tray.*: tray icons, resources of the calling web view; they leave the tray when the page
// goes. Every command but new, get_all, get_by_id and remove_by_id names its icon by {rid}.
//   new {id?, icon? (image rid; the app's icon without), tooltip?, title?, menu? (menu rid),
//        handler? (page callback id), show_menu_on_left_click? (default true)} -> {"rid", "id"}
//   get_all -> [{"rid", "id"}]          get_by_id {id} -> {"rid", "id"} or null
//   remove_by_id {id} -> true, or false when no icon had the id
//   set_icon {icon}    set_menu {menu: rid or null}    set_title {title}    set_tooltip {tooltip}
//   set_visible {visible}    is_visible -> bool    set_show_menu_on_left_click {enable}
//   rect -> {"x", "y", "width", "height"} (screen, physical pixels) or null outside a tray
// The handler is called with {"id", "type": "click" | "double-click",
// "button": "left" | "middle" | "right", "position": {"x", "y"}, "rect"} for each click (on
// GTK each press; a double click comes after its two clicks).
#include <algorithm>
#include <vector>

#include "host/commands/host_command.hpp"
#include "host/commands/resource_args.hpp"
#include "host/image_resource.hpp"
#include "host/native_menu.hpp"
#include "host/tray_icon.hpp"

namespace quarnel::host::commands {

namespace {

nlohmann::json rect_json(const std::optional<TrayRect>& rect) {
    if (!rect) return nullptr;
    return {{"x", rect->position.x},
            {"y", rect->position.y},
            {"width", rect->size.width},
            {"height", rect->size.height}};
}

const char* button_name(TrayClick::Button button) {
    switch (button) {
        case TrayClick::Button::Left:
            return "left";
        case TrayClick::Button::Middle:
            return "middle";
        case TrayClick::Button::Right:
            return "right";
    }
    return "left";
}

class TrayResource final : public Resource {
  public:
    TrayResource(std::string id, std::weak_ptr<Window> window,
                 std::optional<PageCallbackId> handler)
        : id_(std::move(id)), window_(std::move(window)), handler_(handler) {}

    Expected<void, std::string> show(const Image& image) {
        auto icon = create_tray_icon(image, [this](const TrayClick& click) { on_click(click); });
        if (!icon) return unexpected(icon.error());
        icon_ = std::move(icon.value());
        return {};
    }

    const std::string& id() const { return id_; }
    TrayIcon& icon() { return *icon_; }
    void set_menu(std::shared_ptr<NativeMenu> menu) { menu_ = std::move(menu); }
    void set_menu_on_left_click(bool enable) { menu_on_left_click_ = enable; }

  private:
    void on_click(const TrayClick& click) {
        if (handler_) {
            if (auto window = window_.lock()) {
                nlohmann::json event = {
                    {"id", id_},
                    {"type", click.double_click ? "double-click" : "click"},
                    {"button", button_name(click.button)},
                    {"position", {{"x", click.position.x}, {"y", click.position.y}}},
                    {"rect", rect_json(icon_->rect())}};
                window->eval(page_callback_script(*handler_, json_text(event)));
            }
        }
        bool wants_menu = click.button == TrayClick::Button::Right ||
                          (click.button == TrayClick::Button::Left && menu_on_left_click_);
        if (!menu_ || !wants_menu || click.double_click) return;
        // Last: a popup may run a nested loop in which a page command removes this icon.
        // The menu opens where the click was (the icon itself when the keyboard chose it),
        // through the window whose page made the icon.
        auto menu = menu_;
        if (auto window = window_.lock()) (void)window->popup_menu_on_screen(menu, click.position);
    }

    std::string id_;
    std::weak_ptr<Window> window_;
    std::optional<PageCallbackId> handler_;
    std::shared_ptr<NativeMenu> menu_;
    bool menu_on_left_click_ = true;
    std::unique_ptr<TrayIcon> icon_;  // last member: gone first, with the click handler
};

// Which page holds which icon, for the lookups by id. Commands run on the event-loop thread.
struct TrayEntry {
    std::string window_label;
    ResourceId rid;
    std::weak_ptr<TrayResource> tray;
};

std::vector<TrayEntry>& tray_entries() {
    static std::vector<TrayEntry> entries;
    std::erase_if(entries, [](const TrayEntry& e) { return e.tray.expired(); });
    return entries;
}

const TrayEntry* find_entry(std::string_view id) {
    for (const auto& entry : tray_entries())
        if (auto tray = entry.tray.lock(); tray && tray->id() == id) return &entry;
    return nullptr;
}

nlohmann::json entry_json(const TrayEntry& entry) {
    return {{"rid", entry.rid}, {"id", entry.tray.lock()->id()}};
}

Expected<std::optional<std::string>, std::string> optional_string(const nlohmann::json& args,
                                                                  const char* key) {
    auto it = args.find(key);
    if (it == args.end() || it->is_null()) return std::optional<std::string>();
    if (!it->is_string()) return unexpected(std::string(key) + " must be a string");
    return std::optional<std::string>(it->get<std::string>());
}

Expected<bool, std::string> bool_arg(const nlohmann::json& args, const char* key) {
    auto it = args.find(key);
    if (it == args.end() || !it->is_boolean())
        return unexpected(std::string(key) + " must be true or false");
    return it->get<bool>();
}

Expected<std::shared_ptr<NativeMenu>, std::string> menu_arg(const HostCommandCall& c) {
    auto it = c.args.find("menu");
    if (it == c.args.end() || it->is_null()) return std::shared_ptr<NativeMenu>();
    return resource_arg<NativeMenu>(c, "menu", "menu");
}

Expected<std::string, std::string> id_arg(const HostCommandCall& c) {
    auto id = optional_string(c.args, "id");
    if (!id) return unexpected(id.error());
    if (!id.value() || id.value()->empty()) return unexpected(std::string("missing argument id"));
    return std::move(*id.value());
}

HostCommandResult create(const HostCommandCall& c) {
    auto id = optional_string(c.args, "id");
    auto tooltip = optional_string(c.args, "tooltip");
    auto title = optional_string(c.args, "title");
    for (const auto* text : {&id, &tooltip, &title})
        if (!*text) return unexpected(text->error());
    static unsigned next_generated = 1;
    std::string tray_id = id.value().value_or("");
    if (tray_id.empty()) {
        do tray_id = "tray-" + std::to_string(next_generated++);
        while (find_entry(tray_id));
    } else if (find_entry(tray_id)) {
        return unexpected("a tray icon with id " + tray_id + " exists already");
    }

    std::optional<PageCallbackId> handler;
    if (auto it = c.args.find("handler"); it != c.args.end() && !it->is_null()) {
        auto callback = resource_id_arg(c.args, "handler");
        if (!callback) return unexpected(std::string("handler must be a callback id"));
        handler = *callback;
    }
    const Image* image = &c.app.description().default_window_icon;
    std::shared_ptr<ImageResource> icon;
    if (auto it = c.args.find("icon"); it != c.args.end() && !it->is_null()) {
        auto found = resource_arg<ImageResource>(c, "icon", "image");
        if (!found) return unexpected(found.error());
        icon = std::move(found.value());
        image = &icon->image;
    }
    auto menu = menu_arg(c);
    if (!menu) return unexpected(menu.error());
    bool menu_on_left_click = true;
    if (c.args.contains("show_menu_on_left_click")) {
        auto enable = bool_arg(c.args, "show_menu_on_left_click");
        if (!enable) return unexpected(enable.error());
        menu_on_left_click = *enable;
    }

    auto tray =
        std::make_shared<TrayResource>(tray_id, c.app.get_window(c.call.window_label), handler);
    tray->set_menu(std::move(menu.value()));
    tray->set_menu_on_left_click(menu_on_left_click);
    if (auto shown = tray->show(*image); !shown) return unexpected(shown.error());
    if (tooltip.value()) tray->icon().set_tooltip(*tooltip.value());
    if (title.value()) tray->icon().set_title(*title.value());
    auto rid = c.app.resources(c.call.window_label)->add(tray);
    tray_entries().push_back(
        TrayEntry{.window_label = c.call.window_label, .rid = rid, .tray = tray});
    return json_text({{"rid", rid}, {"id", tray_id}});
}

HostCommandResult get_all(const HostCommandCall& c) {
    auto all = nlohmann::json::array();
    for (const auto& entry : tray_entries())
        if (entry.window_label == c.call.window_label) all.push_back(entry_json(entry));
    return json_text(all);
}

HostCommandResult get_by_id(const HostCommandCall& c) {
    auto id = id_arg(c);
    if (!id) return unexpected(id.error());
    const TrayEntry* entry = find_entry(*id);
    if (!entry || entry->window_label != c.call.window_label) return json_text(nullptr);
    return json_text(entry_json(*entry));
}

HostCommandResult remove_by_id(const HostCommandCall& c) {
    auto id = id_arg(c);
    if (!id) return unexpected(id.error());
    const TrayEntry* entry = find_entry(*id);
    if (!entry || entry->window_label != c.call.window_label) return json_text(false);
    return json_text(c.app.resources(entry->window_label)->close(entry->rid));
}

// Runs `change` on the icon that {rid} names.
template <class Change>
HostCommandResult with_tray(const HostCommandCall& c, Change change) {
    auto tray = resource_arg<TrayResource>(c, "rid", "tray icon");
    if (!tray) return unexpected(tray.error());
    return change(*tray.value());
}

HostCommandResult set_icon(const HostCommandCall& c) {
    return with_tray(c, [&](TrayResource& tray) -> HostCommandResult {
        auto it = c.args.find("icon");
        if (it == c.args.end() || it->is_null()) {
            tray.icon().set_image(c.app.description().default_window_icon);
            return json_text(nullptr);
        }
        auto image = resource_arg<ImageResource>(c, "icon", "image");
        if (!image) return unexpected(image.error());
        tray.icon().set_image(image.value()->image);
        return json_text(nullptr);
    });
}

HostCommandResult set_menu(const HostCommandCall& c) {
    return with_tray(c, [&](TrayResource& tray) -> HostCommandResult {
        auto menu = menu_arg(c);
        if (!menu) return unexpected(menu.error());
        tray.set_menu(std::move(menu.value()));
        return json_text(nullptr);
    });
}

template <void (TrayIcon::*Set)(const std::string&)>
HostCommandResult set_text(const HostCommandCall& c, const char* key) {
    return with_tray(c, [&](TrayResource& tray) -> HostCommandResult {
        auto text = optional_string(c.args, key);
        if (!text) return unexpected(text.error());
        (tray.icon().*Set)(text.value().value_or(""));
        return json_text(nullptr);
    });
}

HostCommandResult set_title(const HostCommandCall& c) {
    return set_text<&TrayIcon::set_title>(c, "title");
}
HostCommandResult set_tooltip(const HostCommandCall& c) {
    return set_text<&TrayIcon::set_tooltip>(c, "tooltip");
}

HostCommandResult set_visible(const HostCommandCall& c) {
    return with_tray(c, [&](TrayResource& tray) -> HostCommandResult {
        auto visible = bool_arg(c.args, "visible");
        if (!visible) return unexpected(visible.error());
        tray.icon().set_visible(*visible);
        return json_text(nullptr);
    });
}

HostCommandResult is_visible(const HostCommandCall& c) {
    return with_tray(c, [](TrayResource& tray) -> HostCommandResult {
        return json_text(tray.icon().is_visible());
    });
}

HostCommandResult set_show_menu_on_left_click(const HostCommandCall& c) {
    return with_tray(c, [&](TrayResource& tray) -> HostCommandResult {
        auto enable = bool_arg(c.args, "enable");
        if (!enable) return unexpected(enable.error());
        tray.set_menu_on_left_click(*enable);
        return json_text(nullptr);
    });
}

HostCommandResult rect(const HostCommandCall& c) {
    return with_tray(c, [](TrayResource& tray) -> HostCommandResult {
        return json_text(rect_json(tray.icon().rect()));
    });
}

constexpr HostCommand kCommands[] = {
    {"get_all", &get_all},
    {"get_by_id", &get_by_id},
    {"is_visible", &is_visible},
    {"new", &create},
    {"rect", &rect},
    {"remove_by_id", &remove_by_id},
    {"set_icon", &set_icon},
    {"set_menu", &set_menu},
    {"set_show_menu_on_left_click", &set_show_menu_on_left_click},
    {"set_title", &set_title},
    {"set_tooltip", &set_tooltip},
    {"set_visible", &set_visible},
};

}  // namespace

std::span<const HostCommand> tray_commands() { return kCommands; }

}  // namespace quarnel::host::commands
