#include "host/resources.hpp"

#include <utility>

namespace quarnel::host {

ResourceId ResourceTable::add(std::shared_ptr<Resource> resource) {
    std::lock_guard lock(mutex_);
    ResourceId id = next_id_++;
    items_.emplace(id, std::move(resource));
    return id;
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
    items_.erase(it);
    return true;
}

void ResourceTable::clear() {
    std::map<ResourceId, std::shared_ptr<Resource>> released;
    {
        std::lock_guard lock(mutex_);
        released.swap(items_);
    }
}

}  // namespace quarnel::host
