/*
 * Declares the settings object that a web view hands to its host. One macro produces the getter
 * and setter for each boolean setting, using the setting's own name as the key into a map of JSON
 * values. The accessors depend on a life record shared with the view, so they begin to fail when
 * the view closes or its browser process exits.
 */
#pragma once
// ICoreWebView2Settings up to 9: values kept as the runtime's defaults until the shell puts
// others; every put is reported.
#include <map>
#include <memory>
#include <string>

#include "com_object.hpp"
#include "view_life.hpp"
#include "webview2_stubs.hpp"

namespace quarnel::webview2_double {

class Settings final : public ComObject<Settings, ICoreWebView2Settings9Stubs<Settings>> {
  public:
    explicit Settings(std::shared_ptr<ViewLife> life);
    // Fails off the UI thread too, not only for a view that is gone. The constructor must
    // therefore be given a non-null life.
    HRESULT usable() const { return life_->check(); }
    bool flag(const std::string& name) const;
    // A copy as one JSON object, taken without the usable() check so that WebView::state() can
    // include it after the view has closed.
    Json snapshot() const { return Json(values_); }

// For IsScriptEnabled this gives get_IsScriptEnabled, which calls get("IsScriptEnabled", out). A
// misspelt name fails to compile because of override, but a flag absent from the constructor's
// defaults reads as false until it is put.
#define QUARNEL_DOUBLE_FLAG(Name)                                                        \
    HRESULT STDMETHODCALLTYPE get_##Name(BOOL* out) override { return get(#Name, out); } \
    HRESULT STDMETHODCALLTYPE put_##Name(BOOL value) override { return put(#Name, value); }
    QUARNEL_DOUBLE_FLAG(IsScriptEnabled)
    QUARNEL_DOUBLE_FLAG(IsWebMessageEnabled)
    QUARNEL_DOUBLE_FLAG(AreDefaultScriptDialogsEnabled)
    QUARNEL_DOUBLE_FLAG(IsStatusBarEnabled)
    QUARNEL_DOUBLE_FLAG(AreDevToolsEnabled)
    QUARNEL_DOUBLE_FLAG(AreDefaultContextMenusEnabled)
    QUARNEL_DOUBLE_FLAG(AreHostObjectsAllowed)
    QUARNEL_DOUBLE_FLAG(IsZoomControlEnabled)
    QUARNEL_DOUBLE_FLAG(IsBuiltInErrorPageEnabled)
    QUARNEL_DOUBLE_FLAG(AreBrowserAcceleratorKeysEnabled)
    QUARNEL_DOUBLE_FLAG(IsPasswordAutosaveEnabled)
    QUARNEL_DOUBLE_FLAG(IsGeneralAutofillEnabled)
    QUARNEL_DOUBLE_FLAG(IsPinchZoomEnabled)
    QUARNEL_DOUBLE_FLAG(IsSwipeNavigationEnabled)
    QUARNEL_DOUBLE_FLAG(IsReputationCheckingRequired)
    QUARNEL_DOUBLE_FLAG(IsNonClientRegionSupportEnabled)
#undef QUARNEL_DOUBLE_FLAG

    HRESULT STDMETHODCALLTYPE get_UserAgent(LPWSTR* out) override;
    HRESULT STDMETHODCALLTYPE put_UserAgent(LPCWSTR value) override;
    HRESULT STDMETHODCALLTYPE
    get_HiddenPdfToolbarItems(COREWEBVIEW2_PDF_TOOLBAR_ITEMS* out) override;
    HRESULT STDMETHODCALLTYPE
    put_HiddenPdfToolbarItems(COREWEBVIEW2_PDF_TOOLBAR_ITEMS value) override;

  private:
    HRESULT get(const char* name, BOOL* out) const;
    HRESULT put(const char* name, BOOL value);
    HRESULT record(const char* name, Json value);

    // Shared ownership lets a settings object that outlives its view still answer with an error.
    std::shared_ptr<ViewLife> life_;
    // Flags hold booleans, UserAgent a string and HiddenPdfToolbarItems an integer; the getters
    // rely on these types.
    std::map<std::string, Json> values_;
};

}  // namespace quarnel::webview2_double
