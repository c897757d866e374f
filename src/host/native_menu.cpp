/*
 * Keeps a tree of menu nodes consistent while it is edited and tells the registered observers
 * about changes. Parents own their items through shared pointers, and each item points back to its
 * parent without owning it. Edits to the items follow one order: change the list and the parent
 * links, bring the cached heights up to date, then notify, so an observer sees a finished tree.
 * Insertion is checked as a whole before anything is touched. Choosing an item takes a separate
 * path, through the callback given at construction.
 */
#include "host/native_menu.hpp"

#include <algorithm>
#include <array>
#include <utility>

namespace quarnel::host {

namespace {
// Serves both menu_kind_name and menu_kinds. A kind without a row here would get an empty name.
constexpr std::array<std::pair<std::string_view, MenuKind>, 6> kKindNames = {{
    {"menu", MenuKind::Menu},
    {"submenu", MenuKind::Submenu},
    {"item", MenuKind::Item},
    {"check", MenuKind::Check},
    {"icon", MenuKind::Icon},
    {"separator", MenuKind::Separator},
}};
}  // namespace

std::string_view menu_kind_name(MenuKind kind) {
    for (const auto& [name, k] : kKindNames)
        if (k == kind) return name;
    return {};
}

std::span<const std::pair<std::string_view, MenuKind>> menu_kinds() { return kKindNames; }

NativeMenu::NativeMenu(MenuKind kind, MenuOptions options, Activation on_activate)
    : kind_(kind), options_(std::move(options)), on_activate_(std::move(on_activate)) {}

// Items can outlive this node when someone else shares them; clearing their link keeps them from
// pointing at a destroyed parent and lets them be inserted elsewhere.
NativeMenu::~NativeMenu() {
    for (auto& item : items_) item->parent_ = nullptr;
}

bool NativeMenu::has_text() const {
    return kind_ != MenuKind::Menu && kind_ != MenuKind::Separator;
}
bool NativeMenu::has_accelerator() const {
    return kind_ == MenuKind::Item || kind_ == MenuKind::Check || kind_ == MenuKind::Icon;
}

// An unchanged text returns early, so observers aren't told of a change that didn't happen; the
// enabled and checked setters do the same.
void NativeMenu::set_text(std::string text) {
    if (options_.text == text) return;
    options_.text = std::move(text);
    notify(MenuChange::Text);
}

void NativeMenu::set_enabled(bool enabled) {
    if (options_.enabled == enabled) return;
    options_.enabled = enabled;
    notify(MenuChange::Enabled);
}

void NativeMenu::set_checked(bool checked) {
    if (options_.checked == checked) return;
    options_.checked = checked;
    notify(MenuChange::Checked);
}

// The text is parsed before anything is stored, so a refused one leaves the old accelerator and
// its text in place. Unlike the setters above, this notifies even when the value is the same.
Expected<void, std::string> NativeMenu::set_accelerator(std::string text) {
    std::optional<Accelerator> parsed;
    if (!text.empty()) {
        auto accelerator = parse_accelerator(text);
        if (!accelerator) return unexpected(accelerator.error());
        parsed = std::move(*accelerator);
    }
    options_.accelerator = std::move(parsed);
    options_.accelerator_text = std::move(text);
    notify(MenuChange::Accelerator);
    return {};
}

void NativeMenu::set_icon(SharedImage icon) {
    options_.icon = std::move(icon);
    notify(MenuChange::Icon);
}

// Climbs from the node's parent, so a node doesn't contain itself; can_insert tests that case
// separately.
bool NativeMenu::contains(const NativeMenu& node) const {
    for (const NativeMenu* above = node.parent_; above; above = above->parent_)
        if (above == this) return true;
    return false;
}

std::size_t NativeMenu::depth() const {
    std::size_t levels = 0;
    for (const NativeMenu* above = parent_; above; above = above->parent_) ++levels;
    return levels;
}

// Recomputes this node from its direct items, then climbs. An ancestor whose height comes out
// unchanged ends the climb, since nothing above it can differ either. Adding a plain item to an
// empty submenu raises that submenu from 0 to 1, and its parent is looked at next.
void NativeMenu::update_heights() {
    for (NativeMenu* node = this; node; node = node->parent_) {
        std::size_t height = 0;
        for (const auto& item : node->items_) height = std::max(height, item->height_ + 1);
        if (height == node->height_ && node != this) return;
        node->height_ = height;
    }
}

Expected<void, std::string> NativeMenu::can_insert(
    const std::vector<std::shared_ptr<NativeMenu>>& items) const {
    if (!has_items()) {
        return unexpected("a " + std::string(menu_kind_name(kind_)) + " has no items");
    }
    const std::size_t depth_here = depth();
    for (auto it = items.begin(); it != items.end(); ++it) {
        const auto& item = *it;
        if (!item) return unexpected(std::string("an item is missing"));
        if (item->kind() == MenuKind::Menu) {
            return unexpected(std::string("a menu can't be an item; make a submenu"));
        }
        // The second test refuses an ancestor of this node, which would otherwise close the tree
        // into a loop and leave the walks up the parent links without an end.
        if (item.get() == this || item->contains(*this)) {
            return unexpected(std::string("a submenu can't contain itself"));
        }
        // The search covers only the entries before this one, which catches the same item listed
        // twice in one call; its parent link is still null at that point.
        if (item->parent_ || std::find(items.begin(), it, item) != it) {
            return unexpected("menu item " + item->id() +
                              " is in a menu already; remove it from there first");
        }
        // The item itself adds one level. Under a root at depth 0, a submenu of height 15 gives 0
        // + 1 + 15 = 16 and is accepted; one of height 16 is refused.
        if (depth_here + 1 + item->height_ > kMaxMenuDepth) {
            return unexpected("menus nest too deep (at most " + std::to_string(kMaxMenuDepth) +
                              " levels)");
        }
    }
    return {};
}

Expected<void, std::string> NativeMenu::insert(std::size_t position,
                                               std::vector<std::shared_ptr<NativeMenu>> items) {
    if (auto allowed = can_insert(items); !allowed) return allowed;
    // Must come before the move below, which leaves the pointers in this list null.
    for (const auto& item : items) item->parent_ = this;
    position = std::min(position, items_.size());
    items_.insert(items_.begin() + static_cast<std::ptrdiff_t>(position),
                  std::make_move_iterator(items.begin()), std::make_move_iterator(items.end()));
    update_heights();
    notify(MenuChange::Children);
    return {};
}

bool NativeMenu::remove(const NativeMenu& item) {
    auto it = std::find_if(items_.begin(), items_.end(),
                           [&](const auto& candidate) { return candidate.get() == &item; });
    if (it == items_.end()) return false;
    auto removed = std::move(*it);  // released after the views let go of it
    items_.erase(it);
    removed->parent_ = nullptr;
    update_heights();
    notify(MenuChange::Children);
    return true;
}

// The parent may hold the last reference, so this object can be gone once remove returns; nothing
// here uses it afterwards.
void NativeMenu::detach() {
    if (parent_) parent_->remove(*this);
}

// Takes its own reference before erasing, so the item survives the change and the caller shares in
// owning it.
std::shared_ptr<NativeMenu> NativeMenu::remove_at(std::size_t position) {
    if (position >= items_.size()) return nullptr;
    auto removed = items_[position];
    items_.erase(items_.begin() + static_cast<std::ptrdiff_t>(position));
    removed->parent_ = nullptr;
    update_heights();
    notify(MenuChange::Children);
    return removed;
}

std::shared_ptr<NativeMenu> NativeMenu::find(std::string_view id) const {
    // Depth first without recursion: the items still to visit, next one last.
    std::vector<std::shared_ptr<NativeMenu>> left(items_.rbegin(), items_.rend());
    while (!left.empty()) {
        auto item = std::move(left.back());
        left.pop_back();
        if (item->id() == id) return item;
        // Pushed in reverse so the first child is popped first. With items A (holding A1, A2) and
        // B, the visits run A, A1, A2, B, and the first match wins when ids repeat.
        left.insert(left.end(), item->items_.rbegin(), item->items_.rend());
    }
    return nullptr;
}

void NativeMenu::activate() const {
    if (on_activate_) on_activate_(*this);
}

void NativeMenu::add_observer(MenuObserver* observer) { observers_.push_back(observer); }

// Drops one registration; an observer that was added twice stays on the list once, and an unknown
// one is ignored.
void NativeMenu::remove_observer(MenuObserver* observer) {
    auto it = std::find(observers_.begin(), observers_.end(), observer);
    if (it != observers_.end()) observers_.erase(it);
}

void NativeMenu::notify(MenuChange change) {
    // A view may rebuild itself (and so change this list) while it is told.
    auto observers = observers_;
    // Each observer is looked up in the live list again just before its call, so one removed by an
    // earlier observer is skipped. One added meanwhile isn't in the copy and hears only of later
    // changes.
    for (auto* observer : observers)
        if (std::find(observers_.begin(), observers_.end(), observer) != observers_.end())
            observer->menu_changed(*this, change);
}

}  // namespace quarnel::host
