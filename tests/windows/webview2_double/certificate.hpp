/*
 * Turns a JSON description of a server certificate into COM objects that a host can question
 * through the WebView2 interfaces. The event arguments hold a reference to the certificate, and
 * the certificate hands out its issuer chain as a separate string collection. The host's decision
 * travels the other way: put_Action stores it in a public field, where the code that raised the
 * event can read it. A host that wants to decide later takes a deferral from the shared gate.
 */
#pragma once
// A server certificate a test hands in, and the arguments of ServerCertificateErrorDetected.
#include <memory>
#include <string>
#include <vector>

#include "com_object.hpp"
#include "deferral.hpp"
#include "text.hpp"
#include "webview2_stubs.hpp"

namespace quarnel::webview2_double {

class StringCollection final
    : public ComObject<StringCollection, ICoreWebView2StringCollectionStubs<StringCollection>> {
  public:
    explicit StringCollection(std::vector<std::string> items)
        : ComObject("ICoreWebView2StringCollection"), items_(std::move(items)) {}
    HRESULT STDMETHODCALLTYPE get_Count(UINT32* out) override {
        return give(out, static_cast<UINT32>(items_.size()));
    }
    HRESULT STDMETHODCALLTYPE GetValueAtIndex(UINT32 index, LPWSTR* out) override {
        // Valid indexes run from 0 to size minus one: with two items, index 2 gives E_INVALIDARG,
        // and so does any index into an empty collection.
        if (index >= items_.size()) return E_INVALIDARG;
        return co_string(items_[index], out);
    }

  private:
    std::vector<std::string> items_;
};

// Every key of the description is optional: a missing one leaves an empty string or an empty
// chain. A key of the wrong type makes value() throw out of the constructor.
class Certificate final
    : public ComObject<Certificate, ICoreWebView2CertificateStubs<Certificate>> {
  public:
    // {"pem": server PEM, "chain": [issuer PEMs], "subject": ..., "issuer": ...}
    explicit Certificate(const Json& description)
        : ComObject("ICoreWebView2Certificate"),
          pem_(description.value("pem", "")),
          chain_(description.value("chain", std::vector<std::string>{})),
          subject_(description.value("subject", "")),
          issuer_(description.value("issuer", "")) {}
    HRESULT STDMETHODCALLTYPE get_Subject(LPWSTR* out) override { return co_string(subject_, out); }
    HRESULT STDMETHODCALLTYPE get_Issuer(LPWSTR* out) override { return co_string(issuer_, out); }
    // The description has no name of its own for display, so the subject stands in.
    HRESULT STDMETHODCALLTYPE get_DisplayName(LPWSTR* out) override {
        return co_string(subject_, out);
    }
    HRESULT STDMETHODCALLTYPE ToPemEncoding(LPWSTR* out) override { return co_string(pem_, out); }
    HRESULT STDMETHODCALLTYPE
    get_PemEncodedIssuerCertificateChain(ICoreWebView2StringCollection** out) override {
        // Each call builds a new collection with its own copy of the chain. The temporary
        // reference ends with this statement, so the caller's reference is the only one left and
        // its Release deletes the collection.
        return make<StringCollection>(chain_).copy_to(out);
    }
    const std::string& pem() const { return pem_; }

  private:
    std::string pem_;
    std::vector<std::string> chain_;
    std::string subject_;
    std::string issuer_;
};

class CertificateErrorArgs final
    : public ComObject<
          CertificateErrorArgs,
          ICoreWebView2ServerCertificateErrorDetectedEventArgsStubs<CertificateErrorArgs>> {
  public:
    CertificateErrorArgs() : ComObject("ICoreWebView2ServerCertificateErrorDetectedEventArgs") {}
    HRESULT STDMETHODCALLTYPE get_ErrorStatus(COREWEBVIEW2_WEB_ERROR_STATUS* out) override {
        return give(out, status);
    }
    HRESULT STDMETHODCALLTYPE get_RequestUri(LPWSTR* out) override { return co_string(uri, out); }
    HRESULT STDMETHODCALLTYPE get_ServerCertificate(ICoreWebView2Certificate** out) override {
        // The caller gets a reference of its own to release. While no certificate is set, this
        // writes null and still returns S_OK.
        return certificate.copy_to(out);
    }
    HRESULT STDMETHODCALLTYPE
    get_Action(COREWEBVIEW2_SERVER_CERTIFICATE_ERROR_ACTION* out) override {
        return give(out, action);
    }
    HRESULT STDMETHODCALLTYPE
    put_Action(COREWEBVIEW2_SERVER_CERTIFICATE_ERROR_ACTION value) override {
        action = value;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetDeferral(ICoreWebView2Deferral** out) override {
        return gate->take(out);
    }

    COREWEBVIEW2_WEB_ERROR_STATUS status = COREWEBVIEW2_WEB_ERROR_STATUS_CERTIFICATE_IS_INVALID;
    std::string uri;
    Ref<Certificate> certificate;
    // Still DEFAULT after the event if no handler called put_Action; with several calls the last
    // one counts.
    COREWEBVIEW2_SERVER_CERTIFICATE_ERROR_ACTION action =
        COREWEBVIEW2_SERVER_CERTIFICATE_ERROR_ACTION_DEFAULT;
    // Shared ownership, so the gate can outlive these arguments when another holder keeps a copy.
    std::shared_ptr<DeferralGate> gate = std::make_shared<DeferralGate>();
};

}  // namespace quarnel::webview2_double
