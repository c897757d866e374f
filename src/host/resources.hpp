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

namespace detail {
struct Ledger;
}

// A claim on one page's limits, held by the object it pays for and given back when that object
// goes, whoever let go of it last: an item a menu keeps after the page closed its id, or pixels
// a menu item shows after the page closed the image, still count. A claim on a page that went
// is given back to that page only. Any thread.
class Charge {
  public:
    Charge() = default;
    Charge(Charge&& other) noexcept;
    Charge& operator=(Charge&& other) noexcept;
    ~Charge();
    explicit operator bool() const { return ledger_ != nullptr; }

  private:
    friend class ResourceTable;
    void release();
    std::shared_ptr<detail::Ledger> ledger_;
    ResourceKind kind_ = ResourceKind::Other;
    std::uint64_t bytes_ = 0;
};

class Resource {
  public:
    virtual ~Resource() = default;
    // What the object counts as against the page's limits while it lives; none for one that
    // pays through what it holds (an image: its pixels).
    virtual std::optional<ResourceKind> counted_as() const { return ResourceKind::Other; }

  private:
    friend class ResourceTable;
    Charge charge_;  // taken when a page first holds the object
};

using ResourceId = std::uint32_t;

// Any thread. The table lives as long as its web view's page: navigating away, reloading and
// closing the window empty it. Closing an id only lets go of the page's hold: the object goes
// when the last holder lets go of it, and counts until then.
class ResourceTable {
  public:
    explicit ResourceTable(PageLimits limits = {});
    ~ResourceTable();

    // Counts the pages the table has served: clear() starts the next.
    using Page = std::uint64_t;
    Page page() const;

    // A claim on the current page's limits for one object of `kind` taking `bytes` (images'
    // pixels); refused past a limit.
    [[nodiscard]] Expected<Charge, std::string> charge(ResourceKind kind, std::uint64_t bytes = 0);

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
    Expected<std::vector<ResourceId>, std::string> add_locked(
        const std::vector<std::shared_ptr<Resource>>& resources);

    const PageLimits limits_;
    mutable std::mutex mutex_;
    Page page_ = 1;
    ResourceId next_id_ = 1;
    std::map<ResourceId, std::shared_ptr<Resource>> items_;
    std::shared_ptr<detail::Ledger> ledger_;  // the current page's; a new one with each page
};

}  // namespace quarnel::host
