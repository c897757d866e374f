/*
 * Declares the controller object that ties together one view's environment, shared life record,
 * web view and child window. The interface methods work on the private fields, and the harness
 * reads the same fields through the plain accessors and state(). Events go out through the handler
 * list of the ComObject base, and closing ends in close_now.
 */
#pragma once
// ICoreWebView2Controller up to 4: a real child window in the host's window (so focus and
// bounds can be seen), visibility, zoom, accelerator keys and Close.
#include <memory>

#include "com_object.hpp"
#include "environment.hpp"
#include "view_life.hpp"
#include "web_view.hpp"
#include "webview2_stubs.hpp"

namespace quarnel::webview2_double {

class Controller final : public ComObject<Controller, ICoreWebView2Controller4Stubs<Controller>> {
  public:
    Controller(Ref<Environment> environment, HWND parent, std::shared_ptr<ViewLife> life);
    ~Controller() override;
    // Every interface method except Close passes through this check before it touches state;
    // SetBoundsAndZoomFactor does so by way of put_Bounds.
    HRESULT usable() const { return life_->check(); }
    // The last reference closes the view, as Close would.
    void last_release() { close_now(true); }

    HRESULT STDMETHODCALLTYPE get_IsVisible(BOOL* out) override;
    HRESULT STDMETHODCALLTYPE put_IsVisible(BOOL value) override;
    HRESULT STDMETHODCALLTYPE get_Bounds(RECT* out) override;
    HRESULT STDMETHODCALLTYPE put_Bounds(RECT value) override;
    HRESULT STDMETHODCALLTYPE get_ZoomFactor(double* out) override;
    HRESULT STDMETHODCALLTYPE put_ZoomFactor(double value) override;
    HRESULT STDMETHODCALLTYPE SetBoundsAndZoomFactor(RECT bounds, double zoom) override;
    HRESULT STDMETHODCALLTYPE MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON reason) override;
    HRESULT STDMETHODCALLTYPE get_ParentWindow(HWND* out) override;
    HRESULT STDMETHODCALLTYPE put_ParentWindow(HWND value) override;
    HRESULT STDMETHODCALLTYPE NotifyParentWindowPositionChanged() override;
    HRESULT STDMETHODCALLTYPE Close() override;
    HRESULT STDMETHODCALLTYPE get_CoreWebView2(ICoreWebView2** out) override;
    HRESULT STDMETHODCALLTYPE get_DefaultBackgroundColor(COREWEBVIEW2_COLOR* out) override;
    HRESULT STDMETHODCALLTYPE put_DefaultBackgroundColor(COREWEBVIEW2_COLOR value) override;
    HRESULT STDMETHODCALLTYPE get_RasterizationScale(double* out) override;
    HRESULT STDMETHODCALLTYPE put_RasterizationScale(double value) override;
    HRESULT STDMETHODCALLTYPE get_ShouldDetectMonitorScaleChanges(BOOL* out) override;
    HRESULT STDMETHODCALLTYPE put_ShouldDetectMonitorScaleChanges(BOOL value) override;
    HRESULT STDMETHODCALLTYPE get_BoundsMode(COREWEBVIEW2_BOUNDS_MODE* out) override;
    HRESULT STDMETHODCALLTYPE put_BoundsMode(COREWEBVIEW2_BOUNDS_MODE value) override;
    HRESULT STDMETHODCALLTYPE get_AllowExternalDrop(BOOL* out) override;
    HRESULT STDMETHODCALLTYPE put_AllowExternalDrop(BOOL value) override;

    // Borrowed, like environment(): the reference is good only while this controller holds its
    // own.
    WebView& web_view() { return *web_view_.get(); }
    Environment& environment() { return *environment_.get(); }
    HWND parent() const { return parent_; }
    HWND window() const { return window_; }
    int view() const { return life_->view; }
    bool closed() const { return life_->closed; }

    // The harness's key press, with the modifiers it names down meanwhile.
    void key(const Json& command, Reply reply);
    Json state() const;

  private:
    static LRESULT CALLBACK window_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);
    void close_now(bool implicit);
    // Takes any factor and limits it to 0.25 to 5.0, and posts the event only on a real change.
    void set_zoom(double zoom);
    HRESULT record(const char* name, Json value);

    Ref<Environment> environment_;
    // Must stay declared before web_view_: members are built in declaration order, and the
    // constructor makes the web view from this member after moving the parameter into it.
    std::shared_ptr<ViewLife> life_;
    Ref<WebView> web_view_;
    HWND parent_;
    // Null if creation failed or once the window has been destroyed, so each use tests it first.
    HWND window_ = nullptr;
    // What the host last asked for, which can differ from the real window size when the rectangle
    // is inverted.
    RECT bounds_{};
    BOOL visible_ = TRUE;
    double zoom_ = 1.0;
    COREWEBVIEW2_COLOR background_{255, 255, 255, 255};
    double rasterization_scale_ = 1.0;
    BOOL detect_scale_changes_ = TRUE;
    COREWEBVIEW2_BOUNDS_MODE bounds_mode_ = COREWEBVIEW2_BOUNDS_MODE_USE_RAW_PIXELS;
    BOOL external_drop_ = TRUE;
    // Set on the first pass through close_now and never cleared.
    bool close_reported_ = false;
};

}  // namespace quarnel::webview2_double
