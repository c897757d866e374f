#pragma once
// IUnknown for an object of ours that COM code holds through one interface.
#include <unknwn.h>

#include <atomic>

namespace quarnel::host::win32 {

// Made with one reference, which the creator owns; the last Release deletes the object.
template <typename Interface>
class ComObject : public Interface {
  public:
    explicit ComObject(const IID& iid) : iid_(iid) {}
    virtual ~ComObject() = default;
    ComObject(const ComObject&) = delete;
    ComObject& operator=(const ComObject&) = delete;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
        if (!out) return E_POINTER;
        if (riid == iid_ || riid == IID_IUnknown) {
            *out = static_cast<Interface*>(this);
            this->AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
    ULONG STDMETHODCALLTYPE Release() override {
        ULONG left = --refs_;
        if (left == 0) delete this;
        return left;
    }

  private:
    IID iid_;
    std::atomic<ULONG> refs_{1};
};

}  // namespace quarnel::host::win32
