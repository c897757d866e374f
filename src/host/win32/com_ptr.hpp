#pragma once
// One reference to a COM object, released when the pointer goes.
#include <unknwn.h>

#include <utility>

namespace quarnel::host::win32 {

template <typename T>
class ComPtr {
  public:
    ComPtr() = default;
    // Takes over a reference the caller already holds.
    static ComPtr adopt(T* raw) {
        ComPtr p;
        p.ptr_ = raw;
        return p;
    }
    // Adds a reference of its own.
    static ComPtr share(T* raw) {
        if (raw) raw->AddRef();
        return adopt(raw);
    }
    ComPtr(const ComPtr& other) : ptr_(other.ptr_) {
        if (ptr_) ptr_->AddRef();
    }
    ComPtr(ComPtr&& other) noexcept : ptr_(std::exchange(other.ptr_, nullptr)) {}
    ComPtr& operator=(ComPtr other) noexcept {
        std::swap(ptr_, other.ptr_);
        return *this;
    }
    ~ComPtr() { reset(); }

    void reset() {
        if (T* old = std::exchange(ptr_, nullptr)) old->Release();
    }
    // For out parameters: releases what is held and hands out the slot.
    T** put() {
        reset();
        return &ptr_;
    }
    T* get() const { return ptr_; }
    T* operator->() const { return ptr_; }
    explicit operator bool() const { return ptr_ != nullptr; }

    // The same object seen through another interface; empty when it doesn't have it.
    template <typename U>
    ComPtr<U> query(const IID& iid) const {
        ComPtr<U> result;
        if (ptr_) ptr_->QueryInterface(iid, reinterpret_cast<void**>(result.put()));
        return result;
    }

  private:
    T* ptr_ = nullptr;
};

}  // namespace quarnel::host::win32
