#pragma once
// ICoreWebView2Environment up to 14: makes controllers; ends with its browser process.
#include <string>

#include "com_object.hpp"
#include "webview2_stubs.hpp"

namespace quarnel::webview2_double {

class Environment final
    : public ComObject<Environment, ICoreWebView2Environment14Stubs<Environment>> {
  public:
    explicit Environment(std::string user_data_folder);

    HRESULT STDMETHODCALLTYPE CreateCoreWebView2Controller(
        HWND parent, ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler) override;
    HRESULT STDMETHODCALLTYPE get_BrowserVersionString(LPWSTR* out) override;
    HRESULT STDMETHODCALLTYPE get_UserDataFolder(LPWSTR* out) override;

    // After its browser process exited: no controller can be made any more.
    void browser_exited();
    bool dead() const { return dead_; }

  private:
    std::string user_data_folder_;
    bool dead_ = false;
};

}  // namespace quarnel::webview2_double
