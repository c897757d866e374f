#pragma once
// The double's COM objects: one reference count, QueryInterface over the whole generated
// interface chain, and the hooks the generated stubs call.
#include <windows.h>

#include <atomic>
#include <string>
#include <utility>

#include "event_table.hpp"
#include "runtime.hpp"

namespace quarnel::webview2_double {

// One reference to a COM object.
template <typename T>
class Ref {
  public:
    Ref() = default;
    Ref(std::nullptr_t) {}
    static Ref adopt(T* raw) {
        Ref r;
        r.ptr_ = raw;
        return r;
    }
    static Ref share(T* raw) {
        if (raw) raw->AddRef();
        return adopt(raw);
    }
    Ref(const Ref& other) : ptr_(other.ptr_) {
        if (ptr_) ptr_->AddRef();
    }
    Ref(Ref&& other) noexcept : ptr_(std::exchange(other.ptr_, nullptr)) {}
    Ref& operator=(Ref other) noexcept {
        std::swap(ptr_, other.ptr_);
        return *this;
    }
    ~Ref() { reset(); }
    void reset() {
        if (T* old = std::exchange(ptr_, nullptr)) old->Release();
    }
    T* get() const { return ptr_; }
    T* operator->() const { return ptr_; }
    explicit operator bool() const { return ptr_ != nullptr; }
    // Hands a new reference to an out parameter.
    template <typename U>
    HRESULT copy_to(U** out) const {
        if (!out) return E_POINTER;
        *out = ptr_;
        if (ptr_) ptr_->AddRef();
        return S_OK;
    }

  private:
    T* ptr_ = nullptr;
};

// For getters: the value through an out parameter.
template <typename T, typename V>
HRESULT give(T* out, V value) {
    if (!out) return E_POINTER;
    *out = static_cast<T>(value);
    return S_OK;
}

template <typename T, typename... Args>
Ref<T> make(Args&&... args) {
    // A COM object owns itself from here: its last Release deletes it.
    return Ref<T>::adopt(new T(std::forward<Args>(args)...));
}

template <typename Impl, typename Stubs>
class ComObject : public Stubs {
  public:
    explicit ComObject(std::string owner) : events_(std::move(owner)) {
        Runtime::get().object_created();
    }
    virtual ~ComObject() { Runtime::get().object_destroyed(); }
    ComObject(const ComObject&) = delete;
    ComObject& operator=(const ComObject&) = delete;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
        if (!out) return E_POINTER;
        if (Stubs::implements(riid)) {
            *out = static_cast<Stubs*>(this);
            this->AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
    ULONG STDMETHODCALLTYPE Release() override {
        ULONG left = --refs_;
        if (left == 0) {
            static_cast<Impl*>(this)->last_release();
            delete this;
        }
        return left;
    }

    // Hooks of the generated stubs.
    void not_implemented(const char* method) {
        Runtime::get().report("not-implemented", {{"method", method}});
    }
    HRESULT add_handler(const char* event, const char* interface_name, IUnknown* handler,
                        EventRegistrationToken* token) {
        if (HRESULT hr = static_cast<Impl*>(this)->usable(); FAILED(hr)) return hr;
        return events_.add(event, interface_name, handler, token);
    }
    HRESULT remove_handler(const char* event, EventRegistrationToken token) {
        if (HRESULT hr = static_cast<Impl*>(this)->usable(); FAILED(hr)) return hr;
        return events_.remove(event, token);
    }

    // Whether the object may be called now; objects of a web view override it.
    HRESULT usable() const { return Runtime::get().check_thread(); }
    // Before deletion.
    void last_release() {}

    Ref<Impl> self() { return Ref<Impl>::share(static_cast<Impl*>(this)); }
    EventTable& events() { return events_; }

  protected:
    EventTable events_;

  private:
    std::atomic<ULONG> refs_{1};
};

}  // namespace quarnel::webview2_double
