// host:menu.*: native menus a page builds, shows as a window's menu bar or pops up. Every menu
// object is a resource of the calling page ("rid"); a chosen item calls the page's handler (a
// callback id from __hostInternals.registerCallback) with the item's id as the payload.
//
//   new {kind: menu|submenu|item|check|icon|separator, id?, text?, enabled?, checked?,
//        accelerator?, icon? (image rid), items? (rids or descriptions), handler?}
//       → {rid, id, kind, ...}; items described inline share the handler unless they name one
//   append / prepend {rid, items, handler?}, insert {rid, items, position, handler?} → null
//   remove {rid, item} → bool; remove_at {rid, position} → the item's description or null
//   items {rid} → [description]; get {rid, id} → the first item with the id, at any depth
//   popup {rid, label?, at?: {x, y}} → null; at: logical pixels from the web view's corner
//   create_default {handler?} → an Edit and a View menu acting on the window's web view
//   set_as_window_menu {rid, label?}, set_as_app_menu {rid} → null
//   remove_window_menu {label?} → whether there was a menu bar
//   text / is_enabled / accelerator / is_checked {rid}; set_text {rid, text},
//   set_enabled {rid, enabled}, set_accelerator {rid, accelerator (null clears)},
//   set_checked {rid, checked}, set_icon {rid, icon (null clears)} → null
//
// An item is in one menu at a time, and menus nest at most kMaxMenuDepth levels deep.
//
// These systems have no application menu outside the windows: set_as_app_menu makes the menu the
// menu bar of every window open at the time. A menu bar belongs to the page that installed it:
// when that page goes (navigation, reload, window closed), the bar goes with it, since its items
// would call back into a page that no longer exists.
#include <cstdint>
#include <limits>
#include <utility>
#include <vector>

#include "host/commands/args.hpp"
#include "host/events.hpp"
#include "host/image_resource.hpp"
#include "host/native_menu.hpp"

namespace quarnel::host::commands {

namespace {

using Json = nlohmann::json;
using NodePtr = std::shared_ptr<NativeMenu>;
template <class T>
using Result = Expected<T, std::string>;

// Inline item descriptions nest; deeper than the menus may go is refused before recursing on.
constexpr int kMaxDepth = static_cast<int>(kMaxMenuDepth) + 1;

Result<NodePtr> node_arg(const HostCommandCall& c, std::string_view key = "rid") {
    return resource_arg<NativeMenu>(c, key);
}

Json describe(const NativeMenu& node) {
    Json out{{"rid", node.resource_id}, {"id", node.id()}, {"kind", menu_kind_name(node.kind())}};
    if (node.has_text()) {
        out["text"] = node.text();
        out["enabled"] = node.enabled();
    }
    if (node.has_accelerator())
        out["accelerator"] = node.accelerator() ? Json(node.accelerator_text()) : Json(nullptr);
    if (node.kind() == MenuKind::Check) out["checked"] = node.checked();
    return out;
}

// What a chosen item does: call the page's handler, if the page gave one, with the item's id.
NativeMenu::Activation page_activation(const HostCommandCall& c,
                                       std::optional<PageCallbackId> handler) {
    if (!handler) return {};
    std::weak_ptr<Window> window = c.app.get_window(c.call.window_label);
    return [window, callback = *handler](const NativeMenu& item) {
        if (auto target = window.lock())
            target->eval(page_callback_script(callback, json_text(item.id())));
    };
}

std::string generated_id(const App& app) {
    return "menu-item-" + std::to_string(app.next_generated_number());
}

// Builds nodes from the page's descriptions; nothing reaches the page's table until the whole
// call has succeeded.
class NodeFactory {
  public:
    NodeFactory(const HostCommandCall& c)
        : call_(c), table_(c.app.resources(c.call.window_label)) {}

    Result<std::optional<PageCallbackId>> handler_of(const Json& item_json,
                                                     std::optional<PageCallbackId> inherited) {
        auto handler = optional_callback_arg(item_json, "handler");
        if (!handler) return unexpected(handler.error());
        return handler->has_value() ? *handler : inherited;
    }

    Result<NodePtr> node(const Json& item_json, std::optional<PageCallbackId> inherited,
                         int depth) {
        if (depth > kMaxDepth)
            return unexpected("menus nest too deep (at most " + std::to_string(kMaxMenuDepth) +
                              " levels)");
        if (!item_json.is_object()) return unexpected(std::string("a menu item must be an object"));
        auto kind = choice_arg<MenuKind>(item_json, "kind", menu_kinds());
        if (!kind) return unexpected(kind.error());
        const std::string kind_text(menu_kind_name(*kind));
        auto handler = handler_of(item_json, inherited);
        if (!handler) return unexpected(handler.error());

        MenuOptions options;
        auto refuse = [&](std::string_view key) -> Result<NodePtr> {
            return unexpected("a " + kind_text + " takes no " + std::string(key));
        };
        const bool texted = *kind != MenuKind::Menu && *kind != MenuKind::Separator;
        const bool keyed =
            *kind == MenuKind::Item || *kind == MenuKind::Check || *kind == MenuKind::Icon;
        for (const auto& [key, value] : item_json.items()) {
            if (value.is_null() || key == "kind" || key == "handler" || key == "id") continue;
            if (key == "text" || key == "enabled") {
                if (!texted) return refuse(key);
            } else if (key == "accelerator") {
                if (!keyed) return refuse(key);
            } else if (key == "checked") {
                if (*kind != MenuKind::Check) return refuse(key);
            } else if (key == "icon") {
                if (*kind != MenuKind::Icon) return refuse(key);
            } else if (key == "items") {
                if (*kind != MenuKind::Menu && *kind != MenuKind::Submenu) return refuse(key);
            } else {
                return unexpected("unknown menu item option " + key);
            }
        }
        auto id = optional_text_arg(item_json, "id");
        if (!id) return unexpected(id.error());
        options.id = id->has_value() ? std::move(**id) : generated_id(call_.app);
        auto text = optional_text_arg(item_json, "text");
        if (!text) return unexpected(text.error());
        options.text = std::move(text->value_or(""));
        auto enabled = optional_bool_arg(item_json, "enabled");
        if (!enabled) return unexpected(enabled.error());
        options.enabled = enabled->value_or(true);
        auto checked = optional_bool_arg(item_json, "checked");
        if (!checked) return unexpected(checked.error());
        options.checked = checked->value_or(false);
        auto accelerator = optional_text_arg(item_json, "accelerator");
        if (!accelerator) return unexpected(accelerator.error());
        if (accelerator->has_value()) {
            auto parsed = parse_accelerator(**accelerator);
            if (!parsed) return unexpected(parsed.error());
            options.accelerator = std::move(*parsed);
            options.accelerator_text = std::move(**accelerator);
        }
        if (find_arg(item_json, "icon")) {
            auto image = image_arg(item_json, "icon");
            if (!image) return unexpected(image.error());
            options.icon = std::move(*image);
        }
        auto created = std::make_shared<NativeMenu>(*kind, std::move(options),
                                                    page_activation(call_, *handler));
        made_.push_back(created);
        if (find_arg(item_json, "items")) {
            auto children = nodes(item_json, *handler, depth + 1);
            if (!children) return unexpected(children.error());
            if (auto inserted = created->insert(0, std::move(*children)); !inserted)
                return unexpected(inserted.error());
        }
        return created;
    }

    // The list under "items": each entry an existing object's id or a description of a new
    // one.
    Result<std::vector<NodePtr>> nodes(const Json& args, std::optional<PageCallbackId> handler,
                                       int depth) {
        auto list = list_arg(args, "items");
        if (!list) return unexpected(list.error());
        std::vector<NodePtr> result;
        for (const auto& entry : **list) {
            auto item = entry.is_object()
                            ? node(entry, handler, depth)
                            : resource_arg<NativeMenu>(*table_, Json{{"items", entry}}, "items");
            if (!item) return unexpected(item.error());
            result.push_back(std::move(*item));
            // Within the page's limit even before the objects reach its table.
            if (made_.size() > call_.app.page_limits().menu_objects)
                return unexpected("the page holds too many menu objects (at most " +
                                  std::to_string(call_.app.page_limits().menu_objects) + ")");
        }
        return result;
    }

    // The image's pixels themselves: an item shows them, it doesn't copy them.
    Result<SharedImage> image_arg(const Json& args, std::string_view key) {
        auto image = resource_arg<ImageResource>(*table_, args, key);
        if (!image) return unexpected(image.error());
        return (*image)->image;
    }

    // The call succeeded so far: the page holds every object made for it, or, past its limit,
    // none of them.
    Expected<void, std::string> commit() {
        std::vector<std::shared_ptr<Resource>> objects(made_.begin(), made_.end());
        auto ids = table_->add_all(objects);
        if (!ids) return unexpected(ids.error());
        for (std::size_t i = 0; i < made_.size(); ++i) made_[i]->resource_id = (*ids)[i];
        made_.clear();
        return {};
    }

  private:
    const HostCommandCall& call_;
    std::shared_ptr<ResourceTable> table_;
    std::vector<NodePtr> made_;
};

HostCommandResult new_(const HostCommandCall& c) {
    NodeFactory factory(c);
    auto node = factory.node(c.args, std::nullopt, 0);
    if (!node) return unexpected(node.error());
    if (auto committed = factory.commit(); !committed) return unexpected(committed.error());
    return json_text(describe(**node));
}

Result<std::size_t> position_arg(const Json& args) {
    auto position = integer_arg(args, "position", 0, std::numeric_limits<std::uint32_t>::max());
    if (!position) return unexpected(position.error());
    return static_cast<std::size_t>(*position);
}

template <class Where>
HostCommandResult add_items(const HostCommandCall& c, Where where) {
    auto menu = node_arg(c);
    if (!menu) return unexpected(menu.error());
    if (!(*menu)->has_items()) return unexpected(std::string("only a menu or submenu has items"));
    auto position = where(**menu);
    if (!position) return unexpected(position.error());
    NodeFactory factory(c);
    auto handler = factory.handler_of(c.args, std::nullopt);
    if (!handler) return unexpected(handler.error());
    auto items = factory.nodes(c.args, *handler, 1);
    if (!items) return unexpected(items.error());
    // Checked, then given room in the page's table, then shown: an insert that shows can't be
    // taken back quietly.
    if (auto allowed = (*menu)->can_insert(*items); !allowed) return unexpected(allowed.error());
    if (auto committed = factory.commit(); !committed) return unexpected(committed.error());
    if (auto inserted = (*menu)->insert(*position, std::move(*items)); !inserted)
        return unexpected(inserted.error());
    return json_text(nullptr);
}

HostCommandResult append(const HostCommandCall& c) {
    return add_items(c,
                     [](const NativeMenu& m) -> Result<std::size_t> { return m.items().size(); });
}
HostCommandResult prepend(const HostCommandCall& c) {
    return add_items(c, [](const NativeMenu&) -> Result<std::size_t> { return 0; });
}
HostCommandResult insert(const HostCommandCall& c) {
    return add_items(c, [&](const NativeMenu& m) -> Result<std::size_t> {
        auto position = position_arg(c.args);
        if (position && *position > m.items().size())
            return unexpected("position " + std::to_string(*position) + " is past the end");
        return position;
    });
}

HostCommandResult remove(const HostCommandCall& c) {
    auto menu = node_arg(c);
    if (!menu) return unexpected(menu.error());
    auto item = node_arg(c, "item");
    if (!item) return unexpected(item.error());
    return json_text((*menu)->remove(**item));
}

HostCommandResult remove_at(const HostCommandCall& c) {
    auto menu = node_arg(c);
    if (!menu) return unexpected(menu.error());
    auto position = position_arg(c.args);
    if (!position) return unexpected(position.error());
    auto removed = (*menu)->remove_at(*position);
    return json_text(removed ? describe(*removed) : Json(nullptr));
}

HostCommandResult items(const HostCommandCall& c) {
    auto menu = node_arg(c);
    if (!menu) return unexpected(menu.error());
    Json list = Json::array();
    for (const auto& item : (*menu)->items()) list.push_back(describe(*item));
    return json_text(list);
}

HostCommandResult get(const HostCommandCall& c) {
    auto menu = node_arg(c);
    if (!menu) return unexpected(menu.error());
    auto id = text_arg(c.args, "id");
    if (!id) return unexpected(id.error());
    auto found = (*menu)->find(*id);
    return json_text(found ? describe(*found) : Json(nullptr));
}

HostCommandResult popup(const HostCommandCall& c) {
    auto menu = node_arg(c);
    if (!menu) return unexpected(menu.error());
    if (!(*menu)->has_items()) return unexpected(std::string("only a menu or submenu pops up"));
    auto window = window_arg(c);
    if (!window) return unexpected(window.error());
    std::optional<Position> at;
    if (find_arg(c.args, "at")) {
        // Pixels from the web view's corner: far beyond any screen is refused, not wrapped.
        auto point = point_arg(c.args, "at", 1 << 20);
        if (!point) return unexpected(point.error());
        at = *point;
    }
    if (auto shown = (*window)->popup_menu(*menu, at); !shown) return unexpected(shown.error());
    return json_text(nullptr);
}

// Ties a window's menu bar to the page that installed it.
struct MenuBarLease final : Resource {
    MenuBarLease(std::weak_ptr<Window> w, std::weak_ptr<NativeMenu> m)
        : window(std::move(w)), menu(std::move(m)) {}
    ~MenuBarLease() override {
        auto target = window.lock();
        auto bar = menu.lock();
        if (target && bar && target->menu_bar() == bar) (void)target->set_menu_bar(nullptr);
    }
    std::weak_ptr<Window> window;
    std::weak_ptr<NativeMenu> menu;
};

HostCommandResult install(const HostCommandCall& c, const std::shared_ptr<Window>& window,
                          const NodePtr& menu) {
    // The lease first: a page at its limit installs nothing.
    auto lease = std::make_shared<MenuBarLease>(window, menu);
    auto rid = c.app.resources(c.call.window_label)->add(lease);
    if (!rid) return unexpected(rid.error());
    if (auto set = window->set_menu_bar(menu); !set) {
        c.app.resources(c.call.window_label)->close(*rid);
        return unexpected(set.error());
    }
    return json_text(nullptr);
}

Result<NodePtr> bar_arg(const HostCommandCall& c) {
    auto menu = node_arg(c);
    if (menu && (*menu)->kind() != MenuKind::Menu)
        return unexpected(std::string("only a menu can be a menu bar"));
    return menu;
}

HostCommandResult set_as_window_menu(const HostCommandCall& c) {
    auto menu = bar_arg(c);
    if (!menu) return unexpected(menu.error());
    auto window = window_arg(c);
    if (!window) return unexpected(window.error());
    return install(c, *window, *menu);
}

// These systems have no application-wide menu: every open window shows it as its menu bar.
HostCommandResult set_as_app_menu(const HostCommandCall& c) {
    auto menu = bar_arg(c);
    if (!menu) return unexpected(menu.error());
    for (const auto& window : c.app.windows())
        if (auto done = install(c, window, *menu); !done) return done;
    return json_text(nullptr);
}

HostCommandResult remove_window_menu(const HostCommandCall& c) {
    auto window = window_arg(c);
    if (!window) return unexpected(window.error());
    bool had = (*window)->menu_bar() != nullptr;
    if (auto removed = (*window)->set_menu_bar(nullptr); !removed)
        return unexpected(removed.error());
    return json_text(had);
}

// The edit and view menus a browser has, acting on the window's web view.
HostCommandResult create_default(const HostCommandCall& c) {
    NodeFactory factory(c);
    auto handler = factory.handler_of(c.args, std::nullopt);
    if (!handler) return unexpected(handler.error());
    auto activation = page_activation(c, *handler);
    std::vector<NodePtr> made;
    auto make = [&](MenuKind kind, std::string id, std::string text, std::string accelerator,
                    MenuAction action) {
        MenuOptions options;
        options.id = std::move(id);
        options.text = std::move(text);
        options.action = action;
        if (!accelerator.empty()) {
            options.accelerator = parse_accelerator(accelerator).value();
            options.accelerator_text = std::move(accelerator);
        }
        auto node = std::make_shared<NativeMenu>(kind, std::move(options), activation);
        made.push_back(node);
        return node;
    };
    auto submenu = [&](std::string id, std::string text, std::vector<NodePtr> children) {
        auto node = make(MenuKind::Submenu, std::move(id), std::move(text), "", MenuAction::None);
        (void)node->insert(0, std::move(children));
        return node;
    };
    auto edit = submenu(
        "edit", "&Edit",
        {make(MenuKind::Item, "undo", "&Undo", "CmdOrCtrl+Z", MenuAction::Undo),
         make(MenuKind::Item, "redo", "&Redo", "CmdOrCtrl+Shift+Z", MenuAction::Redo),
         make(MenuKind::Separator, "edit-separator", "", "", MenuAction::None),
         make(MenuKind::Item, "cut", "Cu&t", "CmdOrCtrl+X", MenuAction::Cut),
         make(MenuKind::Item, "copy", "&Copy", "CmdOrCtrl+C", MenuAction::Copy),
         make(MenuKind::Item, "paste", "&Paste", "CmdOrCtrl+V", MenuAction::Paste),
         make(MenuKind::Item, "select-all", "Select &All", "CmdOrCtrl+A", MenuAction::SelectAll)});
    auto view =
        submenu("view", "&View",
                {make(MenuKind::Item, "reload", "&Reload", "CmdOrCtrl+R", MenuAction::Reload)});
    auto root = make(MenuKind::Menu, generated_id(c.app), "", "", MenuAction::None);
    (void)root->insert(0, {edit, view});
    std::vector<std::shared_ptr<Resource>> objects(made.begin(), made.end());
    auto ids = c.app.resources(c.call.window_label)->add_all(objects);
    if (!ids) return unexpected(ids.error());
    for (std::size_t i = 0; i < made.size(); ++i) made[i]->resource_id = (*ids)[i];
    return json_text(describe(*root));
}

// ---- properties ----

template <class Read>
HostCommandResult read(const HostCommandCall& c, bool (NativeMenu::*has)() const,
                       std::string_view what, Read reader) {
    auto node = node_arg(c);
    if (!node) return unexpected(node.error());
    if (has && !((**node).*has)())
        return unexpected("a " + std::string(menu_kind_name((*node)->kind())) + " has no " +
                          std::string(what));
    return json_text(reader(**node));
}

bool is_check(const NativeMenu& node) { return node.kind() == MenuKind::Check; }

HostCommandResult text(const HostCommandCall& c) {
    return read(c, &NativeMenu::has_text, "text", [](const NativeMenu& n) { return n.text(); });
}
HostCommandResult is_enabled(const HostCommandCall& c) {
    return read(c, &NativeMenu::has_text, "enabled state",
                [](const NativeMenu& n) { return n.enabled(); });
}
HostCommandResult accelerator(const HostCommandCall& c) {
    return read(c, &NativeMenu::has_accelerator, "accelerator", [](const NativeMenu& n) {
        return n.accelerator() ? Json(n.accelerator_text()) : Json(nullptr);
    });
}
HostCommandResult is_checked(const HostCommandCall& c) {
    auto node = node_arg(c);
    if (!node) return unexpected(node.error());
    if (!is_check(**node)) return unexpected(std::string("only a check item is checked"));
    return json_text((*node)->checked());
}

HostCommandResult set_text(const HostCommandCall& c) {
    auto node = node_arg(c);
    if (!node) return unexpected(node.error());
    if (!(*node)->has_text()) return unexpected(std::string("this menu object has no text"));
    auto value = text_arg(c.args, "text");
    if (!value) return unexpected(value.error());
    (*node)->set_text(std::move(*value));
    return json_text(nullptr);
}
HostCommandResult set_enabled(const HostCommandCall& c) {
    auto node = node_arg(c);
    if (!node) return unexpected(node.error());
    if (!(*node)->has_text()) return unexpected(std::string("this menu object can't be disabled"));
    auto value = bool_arg(c.args, "enabled");
    if (!value) return unexpected(value.error());
    (*node)->set_enabled(*value);
    return json_text(nullptr);
}
HostCommandResult set_checked(const HostCommandCall& c) {
    auto node = node_arg(c);
    if (!node) return unexpected(node.error());
    if (!is_check(**node)) return unexpected(std::string("only a check item can be checked"));
    auto value = bool_arg(c.args, "checked");
    if (!value) return unexpected(value.error());
    (*node)->set_checked(*value);
    return json_text(nullptr);
}
HostCommandResult set_accelerator(const HostCommandCall& c) {
    auto node = node_arg(c);
    if (!node) return unexpected(node.error());
    if (!(*node)->has_accelerator())
        return unexpected(std::string("this menu object takes no accelerator"));
    auto given = optional_text_arg(c.args, "accelerator");
    if (!given) return unexpected(given.error());
    if (auto set = (*node)->set_accelerator(std::move(given->value_or(""))); !set)
        return unexpected(set.error());
    return json_text(nullptr);
}
HostCommandResult set_icon(const HostCommandCall& c) {
    auto node = node_arg(c);
    if (!node) return unexpected(node.error());
    if ((*node)->kind() != MenuKind::Icon)
        return unexpected(std::string("only an icon item has an icon"));
    auto image = optional_resource_arg<ImageResource>(c, "icon");
    if (!image) return unexpected(image.error());
    (*node)->set_icon(*image ? (*image)->image : nullptr);
    return json_text(nullptr);
}

constexpr HostCommand kCommands[] = {
    {"accelerator", &accelerator},
    {"append", &append},
    {"create_default", &create_default},
    {"get", &get},
    {"insert", &insert},
    {"is_checked", &is_checked},
    {"is_enabled", &is_enabled},
    {"items", &items},
    {"new", &new_},
    {"popup", &popup},
    {"prepend", &prepend},
    {"remove", &remove},
    {"remove_at", &remove_at},
    {"remove_window_menu", &remove_window_menu},
    {"set_accelerator", &set_accelerator},
    {"set_as_app_menu", &set_as_app_menu},
    {"set_as_window_menu", &set_as_window_menu},
    {"set_checked", &set_checked},
    {"set_enabled", &set_enabled},
    {"set_icon", &set_icon},
    {"set_text", &set_text},
    {"text", &text},
};

}  // namespace

std::span<const HostCommand> menu_commands() { return kCommands; }

}  // namespace quarnel::host::commands
