#pragma once
// Native objects (images, menus, tray icons) that the pages of one web view hold by id.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/expected.hpp"

namespace quarnel::host {

enum class ResourceKind { Image, Menu, TrayIcon, Other };

class Resource {
  public:
    virtual ~Resource() = default;
    virtual ResourceKind resource_kind() const { return ResourceKind::Other; }
    // What the object keeps in memory beyond its bookkeeping (an image's pixels).
    virtual std::uint64_t bytes() const { return 0; }
};

using ResourceId = std::uint32_t;

// What the page of one window may hold at once, and the listeners it may keep. A call past a
// limit is refused with a text naming it; the page gets room back by letting go of what it holds
// (host:resources.close) or when it goes. On Windows each tray icon is a window and an icon
// handle of a process that has 10,000 user handles in all.
struct PageLimits {
    std::size_t images = 1024;
    std::uint64_t image_bytes = std::uint64_t{512} << 20;  // of RGBA, all images together
    std::size_t menu_objects = 4096;                       // items, menus and menu bars
    std::size_t tray_icons = 8;
    std::size_t other_objects = 1024;
    std::size_t listeners = 1024;
};

// Any thread. The table lives as long as its web view's page: navigating away, reloading and
// closing the window empty it, and an object goes when the last holder lets go of it.
class ResourceTable {
  public:
    explicit ResourceTable(PageLimits limits = {});

    // Counts the pages the table has served: clear() starts the next.
    using Page = std::uint64_t;
    Page page() const;

    // Refused when the object would take the page past one of its limits.
    [[nodiscard]] Expected<ResourceId, std::string> add(std::shared_ptr<Resource> resource);
    // The same, only while `page` is still the table's page: work that ran while the page went
    // doesn't reach the next one.
    [[nodiscard]] Expected<ResourceId, std::string> add_for(Page page,
                                                            std::shared_ptr<Resource> resource);
    // All or none, in order; the ids come back in the same order.
    [[nodiscard]] Expected<std::vector<ResourceId>, std::string> add_all(
        const std::vector<std::shared_ptr<Resource>>& resources);

    std::shared_ptr<Resource> find(ResourceId id) const;
    template <class T>
    std::shared_ptr<T> get(ResourceId id) const {
        return std::dynamic_pointer_cast<T>(find(id));
    }
    // Every object of type T, by id.
    template <class T>
    std::vector<std::pair<ResourceId, std::shared_ptr<T>>> all() const {
        std::vector<std::pair<ResourceId, std::shared_ptr<T>>> found;
        std::lock_guard lock(mutex_);
        for (const auto& [id, item] : items_)
            if (auto typed = std::dynamic_pointer_cast<T>(item)) found.emplace_back(id, typed);
        return found;
    }
    // False when the id names nothing (never added, or closed already).
    bool close(ResourceId id);
    void clear();

  private:
    struct Held {
        std::size_t count = 0;
        std::uint64_t bytes = 0;
    };
    Expected<std::vector<ResourceId>, std::string> add_locked(
        const std::vector<std::shared_ptr<Resource>>& resources);
    std::optional<std::string> refusal(const std::vector<std::shared_ptr<Resource>>& adding) const;
    void count(const Resource& resource, bool adding);

    const PageLimits limits_;
    mutable std::mutex mutex_;
    Page page_ = 1;
    ResourceId next_id_ = 1;
    std::map<ResourceId, std::shared_ptr<Resource>> items_;
    std::map<ResourceKind, Held> held_;
};

}  // namespace quarnel::host
