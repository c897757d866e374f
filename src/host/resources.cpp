#include "host/resources.hpp"

#include <limits>
#include <utility>

namespace quarnel::host {

namespace {

const char* kind_name(ResourceKind kind) {
    switch (kind) {
        case ResourceKind::Image:
            return "images";
        case ResourceKind::Menu:
            return "menu objects";
        case ResourceKind::TrayIcon:
            return "tray icons";
        case ResourceKind::Other:
            break;
    }
    return "native objects";
}

std::size_t count_limit(const PageLimits& limits, ResourceKind kind) {
    switch (kind) {
        case ResourceKind::Image:
            return limits.images;
        case ResourceKind::Menu:
            return limits.menu_objects;
        case ResourceKind::TrayIcon:
            return limits.tray_icons;
        case ResourceKind::Other:
            break;
    }
    return limits.other_objects;
}

}  // namespace

ResourceTable::ResourceTable(PageLimits limits) : limits_(limits) {}

ResourceTable::Page ResourceTable::page() const {
    std::lock_guard lock(mutex_);
    return page_;
}

std::optional<std::string> ResourceTable::refusal(
    const std::vector<std::shared_ptr<Resource>>& adding) const {
    if (adding.size() > std::numeric_limits<ResourceId>::max() - next_id_)
        return "the page has used up its object ids";
    std::map<ResourceKind, Held> after = held_;
    for (const auto& resource : adding) {
        Held& held = after[resource->resource_kind()];
        held.count += 1;
        held.bytes += resource->bytes();
    }
    for (const auto& [kind, held] : after) {
        const std::size_t limit = count_limit(limits_, kind);
        if (held.count > limit)
            return std::string("the page holds too many ") + kind_name(kind) + " (at most " +
                   std::to_string(limit) + ")";
    }
    if (after[ResourceKind::Image].bytes > limits_.image_bytes)
        return "the page's images take too much memory (at most " +
               std::to_string(limits_.image_bytes >> 20) + " MiB of RGBA)";
    return std::nullopt;
}

void ResourceTable::count(const Resource& resource, bool adding) {
    Held& held = held_[resource.resource_kind()];
    if (adding) {
        held.count += 1;
        held.bytes += resource.bytes();
    } else {
        held.count -= 1;
        held.bytes -= resource.bytes();
    }
}

Expected<ResourceId, std::string> ResourceTable::add(std::shared_ptr<Resource> resource) {
    auto ids = add_all({std::move(resource)});
    if (!ids) return unexpected(ids.error());
    return ids->front();
}

Expected<ResourceId, std::string> ResourceTable::add_for(Page page,
                                                         std::shared_ptr<Resource> resource) {
    std::lock_guard lock(mutex_);
    if (page != page_) return unexpected(std::string("the page is gone"));
    auto ids = add_locked({std::move(resource)});
    if (!ids) return unexpected(ids.error());
    return ids->front();
}

Expected<std::vector<ResourceId>, std::string> ResourceTable::add_all(
    const std::vector<std::shared_ptr<Resource>>& resources) {
    std::lock_guard lock(mutex_);
    return add_locked(resources);
}

Expected<std::vector<ResourceId>, std::string> ResourceTable::add_locked(
    const std::vector<std::shared_ptr<Resource>>& resources) {
    if (auto refused = refusal(resources)) return unexpected(std::move(*refused));
    std::vector<ResourceId> ids;
    ids.reserve(resources.size());
    for (const auto& resource : resources) {
        ResourceId id = next_id_++;
        count(*resource, true);
        items_.emplace(id, resource);
        ids.push_back(id);
    }
    return ids;
}

std::shared_ptr<Resource> ResourceTable::find(ResourceId id) const {
    std::lock_guard lock(mutex_);
    auto it = items_.find(id);
    return it == items_.end() ? nullptr : it->second;
}

bool ResourceTable::close(ResourceId id) {
    std::shared_ptr<Resource> released;  // destroyed outside the lock
    std::lock_guard lock(mutex_);
    auto it = items_.find(id);
    if (it == items_.end()) return false;
    released = std::move(it->second);
    count(*released, false);
    items_.erase(it);
    return true;
}

void ResourceTable::clear() {
    std::map<ResourceId, std::shared_ptr<Resource>> released;
    {
        std::lock_guard lock(mutex_);
        released.swap(items_);
        held_.clear();
        ++page_;
    }
}

}  // namespace quarnel::host
