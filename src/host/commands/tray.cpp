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

#include "host/commands/args.hpp"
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
    static constexpr std::string_view kKindName = "tray icon";
    TrayResource(std::string id, std::weak_ptr<Window> window,
                 std::optional<PageCallbackId> handler)
        : id_(std::move(id)), window_(std::move(window)), handler_(handler) {}

    Expected<void, std::string> show(SharedImage image) {
        auto icon =
            create_tray_icon(std::move(image), [this](const TrayClick& click) { on_click(click); });
        if (!icon) return unexpected(icon.error());
        icon_ = std::move(icon.value());
        return {};
    }

    std::optional<ResourceKind> counted_as() const override { return ResourceKind::TrayIcon; }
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

// Tray ids are unique among the icons of every page; a page finds only its own.
struct Found {
    ResourceId rid;
    std::shared_ptr<TrayResource> tray;
};

std::optional<Found> find_tray(const std::shared_ptr<ResourceTable>& table, std::string_view id) {
    for (auto& [rid, tray] : table->all<TrayResource>())
        if (tray->id() == id) return Found{rid, std::move(tray)};
    return std::nullopt;
}

bool tray_id_taken(const App& app, std::string_view id) {
    for (const auto& table : app.resource_tables())
        if (find_tray(table, id)) return true;
    return false;
}

nlohmann::json entry_json(ResourceId rid, const TrayResource& tray) {
    return {{"rid", rid}, {"id", tray.id()}};
}

Expected<std::shared_ptr<NativeMenu>, std::string> menu_arg(const HostCommandCall& c) {
    return optional_resource_arg<NativeMenu>(c, "menu");
}

HostCommandResult create(const HostCommandCall& c) {
    auto id = optional_text_arg(c.args, "id");
    auto tooltip = optional_text_arg(c.args, "tooltip");
    auto title = optional_text_arg(c.args, "title");
    for (const auto* text : {&id, &tooltip, &title})
        if (!*text) return unexpected(text->error());
    std::string tray_id = id.value().value_or("");
    if (tray_id.empty()) {
        do tray_id = "tray-" + std::to_string(c.app.next_generated_number());
        while (tray_id_taken(c.app, tray_id));
    } else if (tray_id_taken(c.app, tray_id)) {
        return unexpected("a tray icon with id " + tray_id + " exists already");
    }

    auto handler = optional_callback_arg(c.args, "handler");
    if (!handler) return unexpected(handler.error());
    auto icon = optional_resource_arg<ImageResource>(c, "icon");
    if (!icon) return unexpected(icon.error());
    SharedImage image = *icon ? icon.value()->image : c.app.default_icon();
    auto menu = menu_arg(c);
    if (!menu) return unexpected(menu.error());
    auto menu_on_left_click = optional_bool_arg(c.args, "show_menu_on_left_click");
    if (!menu_on_left_click) return unexpected(menu_on_left_click.error());

    // A place in the page's table before the icon shows: past the page's limit nothing is made.
    auto tray =
        std::make_shared<TrayResource>(tray_id, c.app.get_window(c.call.window_label), *handler);
    auto table = c.app.resources(c.call.window_label);
    auto rid = table->add(tray);
    if (!rid) return unexpected(rid.error());
    tray->set_menu(std::move(menu.value()));
    tray->set_menu_on_left_click(menu_on_left_click->value_or(true));
    if (auto shown = tray->show(std::move(image)); !shown) {
        table->close(*rid);
        return unexpected(shown.error());
    }
    if (tooltip.value()) tray->icon().set_tooltip(*tooltip.value());
    if (title.value()) tray->icon().set_title(*title.value());
    return json_text({{"rid", *rid}, {"id", tray_id}});
}

HostCommandResult get_all(const HostCommandCall& c) {
    auto all = nlohmann::json::array();
    for (const auto& [rid, tray] : c.app.resources(c.call.window_label)->all<TrayResource>())
        all.push_back(entry_json(rid, *tray));
    return json_text(all);
}

HostCommandResult get_by_id(const HostCommandCall& c) {
    auto id = text_arg(c.args, "id");
    if (!id) return unexpected(id.error());
    auto found = find_tray(c.app.resources(c.call.window_label), *id);
    if (!found) return json_text(nullptr);
    return json_text(entry_json(found->rid, *found->tray));
}

HostCommandResult remove_by_id(const HostCommandCall& c) {
    auto id = text_arg(c.args, "id");
    if (!id) return unexpected(id.error());
    auto table = c.app.resources(c.call.window_label);
    auto found = find_tray(table, *id);
    if (!found) return json_text(false);
    found->tray.reset();  // the table's reference is the last: the icon goes with it
    return json_text(table->close(found->rid));
}

// Runs `change` on the icon that {rid} names.
template <class Change>
HostCommandResult with_tray(const HostCommandCall& c, Change change) {
    auto tray = resource_arg<TrayResource>(c, "rid");
    if (!tray) return unexpected(tray.error());
    return change(*tray.value());
}

HostCommandResult set_icon(const HostCommandCall& c) {
    return with_tray(c, [&](TrayResource& tray) -> HostCommandResult {
        auto image = optional_resource_arg<ImageResource>(c, "icon");
        if (!image) return unexpected(image.error());
        tray.icon().set_image(*image ? image.value()->image : c.app.default_icon());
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
        auto text = optional_text_arg(c.args, key);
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
