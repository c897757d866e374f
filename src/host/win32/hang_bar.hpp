#pragma once
// The bar across the top of the window that offers Reload or Wait when the page stops
// answering: a child window with its text and two buttons, never a modal dialog.
#include <windows.h>

#include <functional>
#include <string>

namespace quarnel::host::win32 {

class HangBar {
  public:
    struct Actions {
        std::function<void()> reload;
        std::function<void()> wait;
    };
    // Made hidden, on top of `parent`'s client area.
    HangBar(HWND parent, Actions actions);
    ~HangBar();
    HangBar(const HangBar&) = delete;
    HangBar& operator=(const HangBar&) = delete;

    // `message` and the buttons' labels; a mnemonic is marked with '&'.
    void show(const std::wstring& message, const std::wstring& reload, const std::wstring& wait);
    void hide();
    [[nodiscard]] bool visible() const;
    // The height it takes from the top of the parent's client area; 0 while hidden.
    [[nodiscard]] int height() const;
    // Lays it out across `width` pixels.
    void fit(int width);

  private:
    static LRESULT CALLBACK window_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);
    void layout();

    Actions actions_;
    HWND bar_ = nullptr;
    HWND text_ = nullptr;
    HWND reload_ = nullptr;
    HWND wait_ = nullptr;
    HFONT font_ = nullptr;
};

}  // namespace quarnel::host::win32
