#pragma once
// Where a window's page may go, and what happens to addresses it may not go to.
//
// The shell shows the app's own origins; a person following a link out of the app gets it in
// their default browser (or mail program) while the shell stays on the app. What a script or
// a redirect does (a sign-in round trip, say) is the page's business and stays in place. The
// shell has one window: a new-window request from a person's click on an app address replaces
// the current page, one elsewhere opens externally, and a script's popup does nothing.
//
// Decisions are made inside the engine's handler; opening externally and loading the app
// address are queued on the window's UI queue and never run inside it. Queued work holds copies
// of the platform functions, not the policy.
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "host/core/ui_queue.hpp"

namespace quarnel::host::core {

struct NavigationRequest {
    std::string_view url;
    bool user_initiated = false;  // a person's gesture started it
    bool redirect = false;
    bool main_frame = true;
    bool new_document = true;  // false for back/forward, reloads and in-document navigations
    // The shell's own navigation (the start address, a channel switch): always allowed,
    // whatever the address. WebView2 reports the host's own Navigate calls as user-initiated.
    bool shell_initiated = false;
};

enum class NavigationDecision {
    Allow,
    Cancel,
    CancelAndOpenExternally,
};

struct NewWindowRequest {
    std::string_view url;
    bool user_initiated = false;
};

enum class NewWindowDecision {
    Ignore,          // declined; nothing opens
    NavigateHere,    // declined; the address replaces the current page
    OpenExternally,  // declined; the default browser or mail program gets it
};

// `own_origins` are origin serialisations ("https://app.example").
[[nodiscard]] NavigationDecision decide_navigation(const NavigationRequest& request,
                                                   const std::vector<std::string>& own_origins);
[[nodiscard]] NewWindowDecision decide_new_window(const NewWindowRequest& request,
                                                  const std::vector<std::string>& own_origins);

// The decisions above with their consequences, for one window. UI thread only.
class NavigationPolicy {
  public:
    struct Platform {
        // Hands an http, https or mailto address to the system's default handler.
        std::function<void(const std::string& url)> open_externally;
        // Loads an address of the app in this window.
        std::function<void(const std::string& url)> navigate;
    };

    NavigationPolicy(std::vector<std::string> own_origins, std::shared_ptr<UiQueue> queue,
                     Platform platform);

    // The next navigation the engine reports to this address is the shell's own and allowed
    // whatever it says of itself. Call just before starting it.
    void expect_own_navigation(std::string_view url);

    // True: let the engine go ahead. False: cancel it; an external open is queued already.
    [[nodiscard]] bool allow_navigation(NavigationRequest request);
    // The backend always declines the engine's new window; what happens instead is queued.
    NewWindowDecision new_window(const NewWindowRequest& request);

  private:
    bool take_own_navigation(std::string_view url);

    std::vector<std::string> own_origins_;
    std::shared_ptr<UiQueue> queue_;
    Platform platform_;
    std::vector<std::string> own_navigations_;  // normalised addresses, oldest first
};

}  // namespace quarnel::host::core
