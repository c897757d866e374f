/*
 * Translates WebView2's navigation errors into the core's load failures, and follows the system's
 * connectivity through COM. NetworkWatch finds the network list manager's connection point and
 * registers a sink there; each report that shows a usable connection runs the caller's callback,
 * while available() asks the manager directly. Set-up stops quietly at the first step that fails,
 * leaving the watch without reports. COM must be initialized on the thread before a NetworkWatch
 * is built.
 */
#include "host/win32/page_recovery_win.hpp"

#include <netlistmgr.h>
#include <ocidl.h>

#include <map>
#include <string_view>
#include <utility>

#include "host/win32/com_object.hpp"
#include "host/win32/com_ptr.hpp"

namespace quarnel::host::win32 {

core::LoadFailure load_failure_of(COREWEBVIEW2_WEB_ERROR_STATUS status) {
    using core::LoadFailure;
    switch (status) {
        case COREWEBVIEW2_WEB_ERROR_STATUS_CERTIFICATE_COMMON_NAME_IS_INCORRECT:
        case COREWEBVIEW2_WEB_ERROR_STATUS_CERTIFICATE_EXPIRED:
        case COREWEBVIEW2_WEB_ERROR_STATUS_CLIENT_CERTIFICATE_CONTAINS_ERRORS:
        case COREWEBVIEW2_WEB_ERROR_STATUS_CERTIFICATE_REVOKED:
        case COREWEBVIEW2_WEB_ERROR_STATUS_CERTIFICATE_IS_INVALID:
            return LoadFailure::CertificateRejected;
        case COREWEBVIEW2_WEB_ERROR_STATUS_SERVER_UNREACHABLE:
        case COREWEBVIEW2_WEB_ERROR_STATUS_CANNOT_CONNECT:
            return LoadFailure::ConnectionRefused;
        case COREWEBVIEW2_WEB_ERROR_STATUS_TIMEOUT:
            return LoadFailure::TimedOut;
        case COREWEBVIEW2_WEB_ERROR_STATUS_ERROR_HTTP_INVALID_SERVER_RESPONSE:
        case COREWEBVIEW2_WEB_ERROR_STATUS_CONNECTION_RESET:
            return LoadFailure::ConnectionLost;
        case COREWEBVIEW2_WEB_ERROR_STATUS_DISCONNECTED:
            return LoadFailure::NetworkUnreachable;
        case COREWEBVIEW2_WEB_ERROR_STATUS_HOST_NAME_NOT_RESOLVED:
            return LoadFailure::NameNotResolved;
        // WebView2 ends a navigation that became a download, a launch of another program or a
        // window.stop() as aborted: something else took over, the server was never at fault.
        case COREWEBVIEW2_WEB_ERROR_STATUS_CONNECTION_ABORTED:
        case COREWEBVIEW2_WEB_ERROR_STATUS_OPERATION_CANCELED:
            return LoadFailure::Cancelled;
        // Statuses without a case of their own, such as the unknown and unexpected errors or any a
        // newer runtime adds, end here.
        default:
            return LoadFailure::Other;
    }
}

// ---- the network ----

namespace {

class ConnectivitySink final : public ComObject<INetworkListManagerEvents> {
  public:
    explicit ConnectivitySink(std::function<void()> back)
        : ComObject(IID_INetworkListManagerEvents), back_(std::move(back)) {}

    // Called on the UI thread (an apartment-threaded advise).
    HRESULT STDMETHODCALLTYPE ConnectivityChanged(NLM_CONNECTIVITY connectivity) override {
        // Subnet-only or no-traffic connectivity doesn't count: NLM_CONNECTIVITY_IPV4_SUBNET alone
        // shares no bit with this mask and gives false, while adding
        // NLM_CONNECTIVITY_IPV4_INTERNET gives true.
        const bool connected =
            (connectivity &
             (NLM_CONNECTIVITY_IPV4_INTERNET | NLM_CONNECTIVITY_IPV6_INTERNET |
              NLM_CONNECTIVITY_IPV4_LOCALNETWORK | NLM_CONNECTIVITY_IPV6_LOCALNETWORK)) != 0;
        if (connected && back_) {
            // An exception must not cross the COM boundary into the caller, so it ends here and
            // the report still counts as handled.
            try {
                back_();
            } catch (...) {
            }
        }
        return S_OK;
    }
    void forget() { back_ = nullptr; }

  private:
    std::function<void()> back_;
};

}  // namespace

struct NetworkWatch::Impl {
    ComPtr<INetworkListManager> manager;
    ComPtr<IConnectionPoint> point;
    ConnectivitySink* sink = nullptr;  // held through `point` while advised
    DWORD cookie = 0;
};

NetworkWatch::NetworkWatch(std::function<void()> back) : impl_(std::make_unique<Impl>()) {
    if (FAILED(CoCreateInstance(CLSID_NetworkListManager, nullptr, CLSCTX_ALL,
                                IID_INetworkListManager,
                                reinterpret_cast<void**>(impl_->manager.put()))) ||
        !impl_->manager) {
        return;
    }
    auto container = impl_->manager.query<IConnectionPointContainer>(IID_IConnectionPointContainer);
    if (!container ||
        FAILED(container->FindConnectionPoint(IID_INetworkListManagerEvents, impl_->point.put())) ||
        !impl_->point) {
        return;
    }
    auto* sink = new ConnectivitySink(std::move(back));
    // `sink` stays null when Advise fails, which tells the destructor there is nothing to undo.
    if (SUCCEEDED(impl_->point->Advise(sink, &impl_->cookie))) impl_->sink = sink;
    sink->Release();  // the connection point holds it while advised
}

NetworkWatch::~NetworkWatch() {
    if (impl_->sink) {
        // Forgetting comes first: Unadvise drops the connection point's reference and may destroy
        // the sink, and a report still arriving after this finds no callback to run.
        impl_->sink->forget();
        impl_->point->Unadvise(impl_->cookie);
    }
}

bool NetworkWatch::available() const {
    if (!impl_->manager) return true;
    NLM_CONNECTIVITY connectivity{};
    if (FAILED(impl_->manager->GetConnectivity(&connectivity))) return true;
    // Looser than the sink's test: subnet-only connectivity counts as available here, though it
    // never runs the callback.
    return connectivity != NLM_CONNECTIVITY_DISCONNECTED;
}

}  // namespace quarnel::host::win32
