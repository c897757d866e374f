/*
 * Stores a page's objects by id and counts them against the page's limits. Adding an object claims
 * room in the Ledger, puts the claim into the object as a Charge, and then gives out the id. The
 * Charge's destructor returns the claim, so the count follows the object's life and not its id.
 * The table and the ledger have a mutex each; the table's may be held while the ledger's is taken,
 * and that order must not be reversed.
 */
#include "host/resources.hpp"

#include <limits>
#include <utility>

namespace quarnel::host {

namespace {

// The plural noun for the refusal text in Ledger::take. Other leaves the switch without a default
// label, so a compiler can still warn about a kind that isn't listed.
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

// One object's share of a batch; take() receives the batch whole so that it can refuse it whole.
struct Cost {
    ResourceKind kind;
    std::uint64_t bytes;
};

}  // namespace

namespace detail {

// What one page holds, whoever holds it now.
struct Ledger {
    explicit Ledger(const PageLimits& page_limits) : limits(page_limits) {}

    struct Held {
        std::size_t count = 0;
        std::uint64_t bytes = 0;
    };

    const PageLimits limits;
    std::mutex mutex;
    std::map<ResourceKind, Held> held;

    // All or none.
    Expected<void, std::string> take(const std::vector<Cost>& costs) {
        // The sums are made on a copy, so a refusal leaves `held` untouched. With 1023 images held
        // and a limit of 1024, a batch of two comes to 1025, is refused, and the count stays 1023.
        std::lock_guard lock(mutex);
        std::map<ResourceKind, Held> after = held;
        for (const auto& cost : costs) {
            Held& kind = after[cost.kind];
            kind.count += 1;
            kind.bytes += cost.bytes;
        }
        for (const auto& [kind, now] : after) {
            const std::size_t limit = count_limit(limits, kind);
            if (now.count > limit)
                return unexpected(std::string("the page holds too many ") + kind_name(kind) +
                                  " (at most " + std::to_string(limit) + ")");
        }
        // Images alone have a byte limit as well as a count. The shift by 20 turns bytes into MiB
        // for the text, so the default reads as 512.
        if (after[ResourceKind::Image].bytes > limits.image_bytes)
            return unexpected("the page's images take too much memory (at most " +
                              std::to_string(limits.image_bytes >> 20) + " MiB of RGBA)");
        held = std::move(after);
        return {};
    }

    // The amounts must be exactly those taken before: the counters are unsigned and would wrap
    // below zero.
    void give_back(ResourceKind kind, std::uint64_t bytes) {
        std::lock_guard lock(mutex);
        Held& now = held[kind];
        now.count -= 1;
        now.bytes -= bytes;
    }
};

}  // namespace detail

// Moving the pointer leaves `other` without a ledger, so its destructor gives nothing back and the
// claim is returned once.
Charge::Charge(Charge&& other) noexcept
    : ledger_(std::move(other.ledger_)), kind_(other.kind_), bytes_(other.bytes_) {}

Charge& Charge::operator=(Charge&& other) noexcept {
    if (this != &other) {
        // The claim held so far goes back before it is overwritten, or it would count on its
        // ledger for good. The self check above keeps a self-move from releasing its own claim.
        release();
        ledger_ = std::move(other.ledger_);
        kind_ = other.kind_;
        bytes_ = other.bytes_;
    }
    return *this;
}

Charge::~Charge() { release(); }

void Charge::release() {
    // The exchange clears the member first, which makes a second release do nothing. The local
    // pointer keeps the ledger alive through the call even when this was its last owner.
    if (auto ledger = std::exchange(ledger_, nullptr)) ledger->give_back(kind_, bytes_);
}

ResourceTable::ResourceTable(PageLimits limits)
    : limits_(limits), ledger_(std::make_shared<detail::Ledger>(limits)) {}

ResourceTable::~ResourceTable() = default;

ResourceTable::Page ResourceTable::page() const {
    std::lock_guard lock(mutex_);
    return page_;
}

Expected<Charge, std::string> ResourceTable::charge(ResourceKind kind, std::uint64_t bytes) {
    // The table's lock covers only the copy of the pointer. If clear() runs right after it, the
    // claim lands on the old page's ledger and is returned there.
    std::shared_ptr<detail::Ledger> ledger;
    {
        std::lock_guard lock(mutex_);
        ledger = ledger_;
    }
    if (auto taken = ledger->take({Cost{kind, bytes}}); !taken) return unexpected(taken.error());
    Charge charge;
    charge.ledger_ = std::move(ledger);
    charge.kind_ = kind;
    charge.bytes_ = bytes;
    return charge;
}

Expected<ResourceId, std::string> ResourceTable::add(std::shared_ptr<Resource> resource) {
    auto ids = add_all({std::move(resource)});
    if (!ids) return unexpected(ids.error());
    return ids->front();
}

Expected<ResourceId, std::string> ResourceTable::add_for(Page page,
                                                         std::shared_ptr<Resource> resource) {
    // The page check and the insertion share one lock, so clear() can't come between them. add()
    // can't be called from here, because it would lock the same non-recursive mutex again.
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
    // Ids are never reused, not even after clear(), so an old id can't name a newer object. The
    // whole batch is checked up front: with next_id_ five below the maximum, five objects fit and
    // six are refused.
    if (resources.size() > std::numeric_limits<ResourceId>::max() - next_id_)
        return unexpected(std::string("the page has used up its object ids"));
    std::vector<Resource*> unpaid;
    std::vector<Cost> costs;
    for (const auto& resource : resources) {
        // An object that pays through what it holds, or that carries a charge from an earlier add,
        // gets its id at no cost.
        auto kind = resource->counted_as();
        if (!kind || resource->charge_) continue;
        unpaid.push_back(resource.get());
        costs.push_back({*kind, 0});
    }
    // The claim is made before any object or id changes, so a refusal leaves the table as it was.
    if (auto taken = ledger_->take(costs); !taken) return unexpected(taken.error());
    for (std::size_t i = 0; i < unpaid.size(); ++i) {
        Charge& charge = unpaid[i]->charge_;
        charge.ledger_ = ledger_;
        charge.kind_ = costs[i].kind;
    }
    std::vector<ResourceId> ids;
    ids.reserve(resources.size());
    for (const auto& resource : resources) {
        ResourceId id = next_id_++;
        items_.emplace(id, resource);
        ids.push_back(id);
    }
    return ids;
}

// Returns a shared hold, so the object stays alive for the caller even if another thread closes
// the id meanwhile.
std::shared_ptr<Resource> ResourceTable::find(ResourceId id) const {
    std::lock_guard lock(mutex_);
    auto it = items_.find(id);
    return it == items_.end() ? nullptr : it->second;
}

bool ResourceTable::close(ResourceId id) {
    // Locals are destroyed in reverse order, so this has to be declared before the guard.
    std::shared_ptr<Resource> released;  // destroyed outside the lock
    std::lock_guard lock(mutex_);
    auto it = items_.find(id);
    if (it == items_.end()) return false;
    released = std::move(it->second);
    items_.erase(it);
    return true;
}

void ResourceTable::clear() {
    // The objects are destroyed at the end of the function, after the inner scope has freed the
    // mutex, so a destructor may use the table without deadlock.
    std::map<ResourceId, std::shared_ptr<Resource>> released;
    {
        std::lock_guard lock(mutex_);
        released.swap(items_);
        // What outlives the page (a popup still open) is given back to the page that went.
        ledger_ = std::make_shared<detail::Ledger>(limits_);
        // Changes under the same lock as the swap, so add_for with the earlier page number is
        // refused from the moment the table is empty.
        ++page_;
    }
}

}  // namespace quarnel::host
