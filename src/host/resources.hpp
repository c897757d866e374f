#pragma once
// Native objects (images, menus, tray icons) that the pages of one web view hold by id.
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>

namespace quarnel::host {

class Resource {
  public:
    virtual ~Resource() = default;
};

using ResourceId = std::uint32_t;

// Any thread. The table lives as long as its web view's page: navigating away, reloading and
// closing the window empty it, and an object goes when the last holder lets go of it.
class ResourceTable {
  public:
    ResourceId add(std::shared_ptr<Resource> resource);
    std::shared_ptr<Resource> find(ResourceId id) const;
    template <class T>
    std::shared_ptr<T> get(ResourceId id) const {
        return std::dynamic_pointer_cast<T>(find(id));
    }
    // False when the id names nothing (never added, or closed already).
    bool close(ResourceId id);
    void clear();

  private:
    mutable std::mutex mutex_;
    ResourceId next_id_ = 1;
    std::map<ResourceId, std::shared_ptr<Resource>> items_;
};

}  // namespace quarnel::host
