#pragma once
// The find bar (Ctrl+F): a search field, previous and next, the number of matches, closed with
// Esc. WebKit's find controller does the finding and highlights the matches in the page.
#include <webkit2/webkit2.h>

#include <string>

namespace quarnel::host::gtk {

class FindBar {
  public:
    // The view outlives the bar; the widget goes into a box the caller owns.
    explicit FindBar(WebKitWebView* view);
    ~FindBar();
    FindBar(const FindBar&) = delete;
    FindBar& operator=(const FindBar&) = delete;

    GtkWidget* widget() const { return bar_; }
    // Shows the bar with its field focused, the text in it selected.
    void open();
    // Hides it, clears the highlights and gives the page the focus back.
    void close();
    [[nodiscard]] bool is_open() const;
    [[nodiscard]] bool has_focus() const;
    void next();
    void previous();

  private:
    void search();
    void show_count(unsigned count);
    void not_found();

    WebKitWebView* view_;
    WebKitFindController* finder_;  // the view's
    GtkWidget* bar_;                // owned by the box it is packed into
    GtkWidget* entry_;
    GtkWidget* count_;
    GtkWidget* buttons_[3];  // previous, next, close
};

}  // namespace quarnel::host::gtk
