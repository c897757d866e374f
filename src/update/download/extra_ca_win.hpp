#pragma once
// Test builds trust one more certificate authority besides the system's: WinHTTP has no
// setting for that, so its own unknown-authority check is relaxed and the chain is checked
// here against the system store plus the extra certificates.
#include <windows.h>
//
#include <wincrypt.h>

#include <memory>
#include <string>

namespace quarnel::update {

class ExtraAuthorities {
  public:
    // PEM certificates from `pem_file` (UTF-8 path). Empty when the file has none.
    static ExtraAuthorities load(const std::string& pem_file);

    bool empty() const { return count_ == 0; }

    // True when `server` chains, with no fault other than an untrusted root, to a root that
    // is the system's or one of the extra certificates.
    bool trusts(PCCERT_CONTEXT server) const;

  private:
    struct StoreCloser {
        void operator()(void* store) const { ::CertCloseStore(store, 0); }
    };
    std::shared_ptr<void> store_;
    std::size_t count_ = 0;
};

}  // namespace quarnel::update
