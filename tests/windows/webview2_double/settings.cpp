/*
 * Keeps one view's settings in a map from name to JSON value, filled with defaults on
 * construction. The flag accessors pass through get and put, and each put, flag or not, ends in
 * record, which checks that the view is usable, stores the value and reports it to the harness.
 * Getters make the same check before they read, so a closed view or a wrong thread gives an error
 * and not a stale value.
 */
#include "settings.hpp"

#include "text.hpp"

namespace quarnel::webview2_double {

Settings::Settings(std::shared_ptr<ViewLife> life)
    : ComObject("ICoreWebView2Settings"), life_(std::move(life)) {
    // The runtime's defaults.
    for (const char* on :
         {"IsScriptEnabled", "IsWebMessageEnabled", "AreDefaultScriptDialogsEnabled",
          "IsStatusBarEnabled", "AreDevToolsEnabled", "AreDefaultContextMenusEnabled",
          "AreHostObjectsAllowed", "IsZoomControlEnabled", "IsBuiltInErrorPageEnabled",
          "AreBrowserAcceleratorKeysEnabled", "IsGeneralAutofillEnabled", "IsPinchZoomEnabled",
          "IsSwipeNavigationEnabled", "IsReputationCheckingRequired"}) {
        values_[on] = true;
    }
    values_["IsPasswordAutosaveEnabled"] = false;
    values_["IsNonClientRegionSupportEnabled"] = false;
    // With browser_version() at 131.0.2903.40 the string ends in "Chrome/131.0.2903.40
    // Safari/537.36 Edg/131.0.2903.40".
    values_["UserAgent"] =
        "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) "
        "Chrome/" +
        Runtime::get().browser_version() + " Safari/537.36 Edg/" + Runtime::get().browser_version();
    values_["HiddenPdfToolbarItems"] = 0;
}

// An unknown name or a value that is not boolean reads as false and does not throw. There is no
// usable() check, so the view can consult a flag internally.
bool Settings::flag(const std::string& name) const {
    auto found = values_.find(name);
    return found != values_.end() && found->second.is_boolean() && found->second.get<bool>();
}

HRESULT Settings::get(const char* name, BOOL* out) const {
    if (HRESULT hr = usable(); FAILED(hr)) return hr;
    return give(out, flag(name) ? TRUE : FALSE);
}

// The comparison turns any nonzero BOOL, say 2, into a JSON boolean; flag() would read a stored
// number as false.
HRESULT Settings::put(const char* name, BOOL value) { return record(name, value != FALSE); }

HRESULT Settings::record(const char* name, Json value) {
    if (HRESULT hr = usable(); FAILED(hr)) return hr;
    values_[name] = value;
    Runtime::get().report("setting", {{"view", life_->view}, {"name", name}, {"value", value}});
    return S_OK;
}

HRESULT Settings::get_UserAgent(LPWSTR* out) {
    if (HRESULT hr = usable(); FAILED(hr)) return hr;
    // The constructor seeds this key and put_UserAgent stores only strings, so the typed get finds
    // the type it needs.
    return co_string(values_["UserAgent"].get<std::string>(), out);
}

HRESULT Settings::put_UserAgent(LPCWSTR value) {
    // Tested before the conversion, since to_utf8 would turn a null pointer into an empty user
    // agent.
    if (!value) return E_INVALIDARG;
    return record("UserAgent", to_utf8(value));
}

HRESULT Settings::get_HiddenPdfToolbarItems(COREWEBVIEW2_PDF_TOOLBAR_ITEMS* out) {
    if (HRESULT hr = usable(); FAILED(hr)) return hr;
    return give(out, values_["HiddenPdfToolbarItems"].get<int>());
}

HRESULT Settings::put_HiddenPdfToolbarItems(COREWEBVIEW2_PDF_TOOLBAR_ITEMS value) {
    return record("HiddenPdfToolbarItems", static_cast<int>(value));
}

}  // namespace quarnel::webview2_double
