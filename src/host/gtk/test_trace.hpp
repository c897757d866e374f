#pragma once
// What a person sees in the window but a test can't read from outside it (the find bar's count,
// a bar that appeared), written as lines to the file QUARNEL_TEST_TRACE names. Test builds only;
// elsewhere the call does nothing.
#include <webkit2/webkit2.h>

#include <string_view>

namespace quarnel::host::gtk {

void test_trace(std::string_view line);

// Whether lines are written at all: a line that takes work to make is made only then.
#ifdef QUARNEL_TEST_BUILD
[[nodiscard]] bool test_tracing();
#else
[[nodiscard]] constexpr bool test_tracing() { return false; }
#endif

// Each context menu the view shows, as "context-menu <item> <item> ...": spelling guesses as
// "spelling-guess:<word>", the other items by their stock action's number.
void trace_context_menus(WebKitWebView* view);

}  // namespace quarnel::host::gtk
