/*
 * Implements a WebView2 controller over a real, empty child window: host calls are checked, kept
 * in fields, applied to the window where it shows them, and reported to the harness through
 * Runtime. Focus changes come back through the window procedure. Focus and zoom events are posted
 * rather than fired in place, so handlers run after the call that caused them has returned, and
 * the posted task checks the shared ViewLife again first. Closing takes one path, close_now,
 * whether the host calls Close or drops its last reference.
 */
#include "controller.hpp"

#include <algorithm>
#include <cstdint>

#include "request_args.hpp"

namespace quarnel::webview2_double {

namespace {

constexpr const wchar_t* kViewClass = L"QuarnelWebView2DoubleView";

Json rect_json(const RECT& r) {
    return {{"left", r.left}, {"top", r.top}, {"right", r.right}, {"bottom", r.bottom}};
}

const char* reason_name(COREWEBVIEW2_MOVE_FOCUS_REASON reason) {
    switch (reason) {
        case COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC:
            return "programmatic";
        case COREWEBVIEW2_MOVE_FOCUS_REASON_NEXT:
            return "next";
        case COREWEBVIEW2_MOVE_FOCUS_REASON_PREVIOUS:
            return "previous";
    }
    // Reached when the host casts some other integer to the enum, so the report still gets a valid
    // string.
    return "unknown";
}

}  // namespace

Controller::Controller(Ref<Environment> environment, HWND parent, std::shared_ptr<ViewLife> life)
    : ComObject("ICoreWebView2Controller"),
      environment_(std::move(environment)),
      life_(std::move(life)),
      web_view_(make<WebView>(life_)),
      parent_(parent) {
    WNDCLASSEXW window_class{};
    window_class.cbSize = sizeof window_class;
    window_class.lpfnWndProc = window_proc;
    window_class.hInstance = Runtime::get().module();
    window_class.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));  // IDC_ARROW
    window_class.hbrBackground = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
    window_class.lpszClassName = kViewClass;
    RegisterClassExW(&window_class);  // once per process; later calls find it
    // The window starts with no size and stays that way until put_Bounds. WS_VISIBLE matches the
    // initial TRUE of visible_, so window and field agree from the start.
    window_ = CreateWindowExW(0, kViewClass, L"", WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS, 0, 0, 0,
                              0, parent, nullptr, Runtime::get().module(), nullptr);
    // Messages sent during CreateWindowExW arrive before this, so window_proc sees a null self and
    // must test for it. The slot holds a bare pointer and no reference.
    if (window_) SetWindowLongPtrW(window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    Runtime::get().add_controller(this);
}

// close_now also removes the controller, so remove_controller has to accept one it has already
// dropped.
Controller::~Controller() { Runtime::get().remove_controller(this); }

LRESULT CALLBACK Controller::window_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
    auto* self = reinterpret_cast<Controller*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    switch (message) {
        case WM_SETFOCUS:
        case WM_KILLFOCUS:
            if (self && !self->life_->gone()) {
                const char* event = message == WM_SETFOCUS ? "GotFocus" : "LostFocus";
                const char* kind = message == WM_SETFOCUS ? "got-focus" : "lost-focus";
                // The task holds a reference, so the controller outlives the wait in the queue.
                // event and kind point to string literals and stay valid after this message
                // returns.
                Runtime::get().post([keep = self->self(), event, kind] {
                    // The view may have closed between the post and this run, so the test made
                    // before posting isn't enough.
                    if (keep->life_->gone()) return;
                    keep->events_.fire<ICoreWebView2FocusChangedEventHandler>(
                        event, static_cast<ICoreWebView2Controller*>(keep.get()),
                        static_cast<IUnknown*>(nullptr));
                    Runtime::get().report(kind, {{"view", keep->view()}});
                });
            }
            return 0;
        // When close_now destroys the window it has already cleared the slot, so self is null
        // here. Otherwise window_ is nulled, and later calls skip their window work but still
        // update fields and report.
        case WM_DESTROY:
            // With its parent, when the host's window goes first.
            if (self) self->window_ = nullptr;
            SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
            break;
        default:
            break;
    }
    return DefWindowProcW(hwnd, message, wparam, lparam);
}

HRESULT Controller::get_IsVisible(BOOL* out) {
    if (HRESULT hr = usable(); FAILED(hr)) return hr;
    return give(out, visible_);
}

HRESULT Controller::put_IsVisible(BOOL value) {
    if (HRESULT hr = usable(); FAILED(hr)) return hr;
    // Any nonzero BOOL is stored as TRUE: a host that passes 5 reads back 1.
    visible_ = value ? TRUE : FALSE;
    // SW_SHOWNA shows the window without activating it, so making the view visible doesn't move
    // the focus by itself.
    if (window_) ShowWindow(window_, visible_ ? SW_SHOWNA : SW_HIDE);
    Runtime::get().report("visible", {{"view", view()}, {"value", visible_ != FALSE}});
    return S_OK;
}

HRESULT Controller::get_Bounds(RECT* out) {
    if (HRESULT hr = usable(); FAILED(hr)) return hr;
    return give(out, bounds_);
}

HRESULT Controller::put_Bounds(RECT value) {
    if (HRESULT hr = usable(); FAILED(hr)) return hr;
    // The rectangle is kept as given, so get_Bounds and the report return even an inverted one.
    // Only the window size is floored at zero: left 100 and right 40 give a width of max(0, -60) =
    // 0.
    bounds_ = value;
    if (window_) {
        MoveWindow(window_, value.left, value.top, std::max(0L, value.right - value.left),
                   std::max(0L, value.bottom - value.top), TRUE);
    }
    Runtime::get().report("bounds", {{"view", view()}, {"bounds", rect_json(value)}});
    return S_OK;
}

HRESULT Controller::get_ZoomFactor(double* out) {
    if (HRESULT hr = usable(); FAILED(hr)) return hr;
    return give(out, zoom_);
}

HRESULT Controller::put_ZoomFactor(double value) {
    if (HRESULT hr = usable(); FAILED(hr)) return hr;
    // Reports the value the host asked for, before set_zoom limits it: a request for 10 is
    // reported as 10 while get_ZoomFactor then returns 5.
    Runtime::get().report("zoom", {{"view", view()}, {"value", value}});
    set_zoom(value);
    return S_OK;
}

void Controller::set_zoom(double zoom) {
    zoom = std::clamp(zoom, 0.25, 5.0);
    // Compared after clamping, so a request that ends at the current zoom raises no event. At zoom
    // 5.0, asking for 8.0 clamps to 5.0 and stops here; asking for 0.1 stores 0.25 and posts
    // ZoomFactorChanged.
    if (zoom == zoom_) return;
    zoom_ = zoom;
    Runtime::get().post([self = self()] {
        if (self->life_->gone()) return;
        self->events_.fire<ICoreWebView2ZoomFactorChangedEventHandler>(
            "ZoomFactorChanged", static_cast<ICoreWebView2Controller*>(self.get()),
            static_cast<IUnknown*>(nullptr));
    });
}

// Gives the same two reports as separate calls, bounds first. If the bounds are refused, the zoom
// isn't touched.
HRESULT Controller::SetBoundsAndZoomFactor(RECT bounds, double zoom) {
    if (HRESULT hr = put_Bounds(bounds); FAILED(hr)) return hr;
    return put_ZoomFactor(zoom);
}

HRESULT Controller::MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON reason) {
    if (HRESULT hr = usable(); FAILED(hr)) return hr;
    Runtime::get().report("focus", {{"view", view()}, {"reason", reason_name(reason)}});
    // SetFocus sends WM_SETFOCUS to window_proc before it returns, and that posts GotFocus. The
    // harness therefore sees "focus" first and "got-focus" later, and no "got-focus" if the window
    // already had the focus.
    if (window_) SetFocus(window_);
    return S_OK;
}

HRESULT Controller::get_ParentWindow(HWND* out) {
    if (HRESULT hr = usable(); FAILED(hr)) return hr;
    return give(out, parent_);
}

HRESULT Controller::put_ParentWindow(HWND value) {
    if (HRESULT hr = usable(); FAILED(hr)) return hr;
    // Rejects null and destroyed handles before parent_ changes, so a failed call leaves the old
    // parent in place.
    if (!IsWindow(value)) return E_INVALIDARG;
    parent_ = value;
    if (window_) SetParent(window_, value);
    Runtime::get().report("parent-window",
                          {{"view", view()}, {"parent", reinterpret_cast<std::uintptr_t>(value)}});
    return S_OK;
}

HRESULT Controller::NotifyParentWindowPositionChanged() {
    if (HRESULT hr = usable(); FAILED(hr)) return hr;
    Runtime::get().report("parent-moved", {{"view", view()}});
    return S_OK;
}

// Skips usable() so that closing twice succeeds. closed is tested before dead: a view that is both
// returns S_OK, and one that is only dead returns the invalid-state error.
HRESULT Controller::Close() {
    if (HRESULT hr = Runtime::get().check_thread(); FAILED(hr)) return hr;
    if (life_->closed) return S_OK;
    if (life_->dead) return HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
    close_now(false);
    return S_OK;
}

// Shared by Close (implicit false) and last_release (implicit true). close_reported_ lets the body
// run once, so releasing the last reference after Close sends no second "closed" report.
void Controller::close_now(bool implicit) {
    if (close_reported_) return;
    close_reported_ = true;
    // Read before the web view is closed, so the report tells how the view stood when closing
    // began.
    bool was_dead = life_->dead;
    web_view_->close();
    events_.close();
    if (window_ && Runtime::get().on_ui_thread()) {
        // DestroyWindow sends its messages synchronously. With window_ and the slot cleared first,
        // window_proc finds no controller, so a focused view posts no LostFocus while it is being
        // closed.
        HWND window = std::exchange(window_, nullptr);
        SetWindowLongPtrW(window, GWLP_USERDATA, 0);
        DestroyWindow(window);
    }
    Runtime::get().remove_controller(this);
    Runtime::get().report("closed", {{"view", view()}, {"implicit", implicit}, {"dead", was_dead}});
}

HRESULT Controller::get_CoreWebView2(ICoreWebView2** out) {
    if (HRESULT hr = usable(); FAILED(hr)) return hr;
    return web_view_.copy_to(out);
}

// Common end of the setters whose value has no effect on the child window. The setting is only
// stored and reported: put_Bounds, for instance, consults neither the bounds mode nor the
// rasterization scale.
HRESULT Controller::record(const char* name, Json value) {
    Runtime::get().report("controller-setting",
                          {{"view", view()}, {"name", name}, {"value", value}});
    return S_OK;
}

HRESULT Controller::get_DefaultBackgroundColor(COREWEBVIEW2_COLOR* out) {
    if (HRESULT hr = usable(); FAILED(hr)) return hr;
    return give(out, background_);
}

HRESULT Controller::put_DefaultBackgroundColor(COREWEBVIEW2_COLOR value) {
    if (HRESULT hr = usable(); FAILED(hr)) return hr;
    // Only opaque or fully transparent backgrounds are supported.
    if (value.A != 0 && value.A != 255) return E_INVALIDARG;
    background_ = value;
    return record("DefaultBackgroundColor",
                  {{"a", value.A}, {"r", value.R}, {"g", value.G}, {"b", value.B}});
}

HRESULT Controller::get_RasterizationScale(double* out) {
    if (HRESULT hr = usable(); FAILED(hr)) return hr;
    return give(out, rasterization_scale_);
}

HRESULT Controller::put_RasterizationScale(double value) {
    if (HRESULT hr = usable(); FAILED(hr)) return hr;
    rasterization_scale_ = value;
    return record("RasterizationScale", value);
}

HRESULT Controller::get_ShouldDetectMonitorScaleChanges(BOOL* out) {
    if (HRESULT hr = usable(); FAILED(hr)) return hr;
    return give(out, detect_scale_changes_);
}

HRESULT Controller::put_ShouldDetectMonitorScaleChanges(BOOL value) {
    if (HRESULT hr = usable(); FAILED(hr)) return hr;
    // Kept exactly as passed, unlike visible_; only the report turns it into a true or false.
    detect_scale_changes_ = value;
    return record("ShouldDetectMonitorScaleChanges", value != FALSE);
}

HRESULT Controller::get_BoundsMode(COREWEBVIEW2_BOUNDS_MODE* out) {
    if (HRESULT hr = usable(); FAILED(hr)) return hr;
    return give(out, bounds_mode_);
}

HRESULT Controller::put_BoundsMode(COREWEBVIEW2_BOUNDS_MODE value) {
    if (HRESULT hr = usable(); FAILED(hr)) return hr;
    bounds_mode_ = value;
    return record("BoundsMode", static_cast<int>(value));
}

HRESULT Controller::get_AllowExternalDrop(BOOL* out) {
    if (HRESULT hr = usable(); FAILED(hr)) return hr;
    return give(out, external_drop_);
}

HRESULT Controller::put_AllowExternalDrop(BOOL value) {
    if (HRESULT hr = usable(); FAILED(hr)) return hr;
    external_drop_ = value;
    return record("AllowExternalDrop", value != FALSE);
}

// Makes no usable() check, so the harness can read it after the view has closed. window_ is tested
// before GetFocus because both may be null, and comparing two nulls would report a closed view as
// focused.
Json Controller::state() const {
    return {{"view", view()},
            {"visible", visible_ != FALSE},
            {"bounds", rect_json(bounds_)},
            {"zoom", zoom_},
            {"focused", window_ && GetFocus() == window_},
            {"handlers", events_.counts()}};
}

}  // namespace quarnel::webview2_double
