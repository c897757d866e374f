#pragma once
// Values the application manages for its commands, one per type.
#include <any>
#include <map>
#include <memory>
#include <mutex>
#include <typeindex>

namespace quarnel::host {

class StateStore {
  public:
    // False when a value of this type is already managed: the first one stays.
    template <class T>
    bool manage(T value) {
        std::lock_guard lock(mutex_);
        return values_.emplace(std::type_index(typeid(T)), std::make_shared<T>(std::move(value)))
            .second;
    }

    // nullptr when no value of the type is managed.
    template <class T>
    T* try_get() const {
        std::lock_guard lock(mutex_);
        auto it = values_.find(std::type_index(typeid(T)));
        return it == values_.end() ? nullptr : static_cast<T*>(it->second.get());
    }

  private:
    mutable std::mutex mutex_;
    std::map<std::type_index, std::shared_ptr<void>> values_;
};

}  // namespace quarnel::host
