#include "host/core/window_core.hpp"

#include <cstdlib>
#include <system_error>
#include <utility>
#include <variant>

#include "host/browser/link_target.hpp"
#include "platform/known_folders.hpp"

namespace quarnel::host::core {

namespace {

// How long a closing window waits for its page to hear of the close.
constexpr std::chrono::milliseconds kCloseWait{2'000};

#ifdef QUARNEL_TEST_BUILD
// A positive whole number in the environment variable `name`.
std::optional<long> env_number(const char* name) {
    const char* value = std::getenv(name);
    if (!value || !*value) return std::nullopt;
    char* end = nullptr;
    long number = std::strtol(value, &end, 10);
    if (*end || number <= 0) return std::nullopt;
    return number;
}
#endif

}  // namespace

WindowTestSettings window_test_settings() {
    WindowTestSettings settings;
#ifdef QUARNEL_TEST_BUILD
    if (const char* retry = std::getenv("QUARNEL_TEST_RETRY_MS"))
        settings.retry = retry_times_from_text(retry);
    if (auto hang = env_number("QUARNEL_TEST_HANG_MS"))
        settings.hang_wait = std::chrono::milliseconds(*hang);
    if (const char* probe = std::getenv("QUARNEL_TEST_OFFLINE_PROBE")) settings.probe_url = probe;
#endif
    return settings;
}

PageRecovery::Settings recovery_settings(std::string app_name, std::string icon_png,
                                         const WindowTestSettings& test) {
    return PageRecovery::Settings{.app_name = std::move(app_name),
                                  .icon_png = std::move(icon_png),
                                  .times = test.retry.value_or(RetryTimes{}),
                                  .probe_url = test.probe_url};
}

std::optional<std::filesystem::path> downloads_folder() {
    auto folder = platform::known_folder(platform::KnownFolder::downloads);
    if (!folder) return std::nullopt;
    std::error_code error;
    std::filesystem::create_directories(*folder, error);
    if (error) return std::nullopt;
    return folder;
}

bool may_notify(std::string_view page_url, const std::vector<std::string>& own_origins) {
    return !page_url.empty() &&
           browser::classify_link(page_url, own_origins) == browser::LinkTarget::Shell;
}

WindowCore::WindowCore(WindowPlatform& platform, Setup setup)
    : platform_(platform),
      window_(setup.window),
      events_(setup.events),
      queue_(UiQueue::create(std::move(setup.wake))),
      channel_(setup.window.label(), queue_, setup.events),
      titles_(TitleKeeper::Access{
          .get = [&platform] { return platform.title(); },
          .set = [&platform](const std::string& title) { platform.set_title(title); },
      }),
      navigation_(std::make_shared<NavigationPolicy>(
          std::move(setup.own_origins), queue_,
          NavigationPolicy::Platform{
              .open_externally = std::move(setup.open_externally),
              .navigate = [this](const std::string& address) { load(address); },
          })),
      downloads_(titles_, setup.download_names),
      recovery_(std::move(setup.recovery)) {}

// The download session ends what still runs as it goes.
WindowCore::~WindowCore() { queue_->close(); }

// ---- the queue and the page's calls ----

Received WindowCore::page_message(std::string_view text, std::string page_url, SendReply send) {
    return channel_.receive(PageMessage{.text = text,
                                        .page_url = std::move(page_url),
                                        .generation = queue_->generation(),
                                        .send = std::move(send)});
}

// A script handed over just before a navigation must not run in the next page. The queue is
// closed before the core goes, and its tasks run only from run_tasks().
void WindowCore::eval(std::string script) {
    queue_->push_for(queue_->generation(),
                     [this, script = std::move(script)] { platform_.run_script(script); });
}

// ---- loads ----

void WindowCore::load(const std::string& address) {
    if (destroyed_) return;
    navigation_->expect_own_navigation(address);
    asked_ = platform_.load(address) || asked_;
}

void WindowCore::load_started() {
    asked_ = false;
    started_ = true;
}

bool WindowCore::load_failed(std::string_view url, LoadFailure failure, bool network_available) {
    auto page = recovery_.load_failed(url, failure, network_available);
    if (page) {
        show(*page);
        return true;
    }
    // A try that gave way to something else: the built-in page, if it still shows, waits on.
    if (auto wait = recovery_.wait_again()) {
        retry_ticket_ = wait->ticket;
        platform_.start_timer(WindowPlatform::Timer::Retry, wait->delay);
    }
    return false;
}

void WindowCore::show(const PageRecovery::Show& page) {
    titles_.show(TitleKeeper::Layer::Offline,
                 [title = page.title](const std::string&) { return title; });
    platform_.stop_timer(WindowPlatform::Timer::Retry);
    if (page.retry_in) {
        retry_ticket_ = page.ticket;
        platform_.start_timer(WindowPlatform::Timer::Retry, *page.retry_in);
    }
    asked_ = platform_.show_built_in(page) || asked_;
    platform_.trace("offline-page " + std::string(reason_word(page.reason)) + " " +
                    page.failed_url);
}

// What the old document was sent is dropped from here on, and whatever the host sends in answer
// is for the new one.
void WindowCore::document_committed(Document document) {
    queue_->begin_page();
    // The engine's own error page is on its way to being replaced by the built-in one.
    if (document != Document::EngineError) {
        // Developer tools a page asked for are that page's: the next one starts without them.
        if (std::exchange(devtools_, false)) platform_.set_devtools_enabled(false);
        if (recovery_.page_committed(document == Document::BuiltIn)) {
            platform_.stop_timer(WindowPlatform::Timer::Retry);
            titles_.clear(TitleKeeper::Layer::Offline);
            platform_.trace("offline-page gone");
        }
    }
    events_.on_window_event(window_, WindowEvent{WindowEvent::Kind::PageReplaced, {}, {}});
}

void WindowCore::retry(const std::optional<std::string>& address) {
    if (!address) return;
    platform_.trace("retry " + *address);
    load(*address);
}

void WindowCore::timer_due(WindowPlatform::Timer timer) {
    switch (timer) {
        case WindowPlatform::Timer::Retry:
            retry(recovery_.retry_due(retry_ticket_));
            break;
        case WindowPlatform::Timer::CloseWait:
            close_now();
            break;
    }
}

void WindowCore::network_changed(bool available) {
    if (!available || !recovery_.showing()) return;
    // A load now would cut short the one under way (the built-in page's own, or a try, which
    // is where the second word of one change finds the first's): the word waits for its end.
    if (loading()) {
        (void)recovery_.network_back(true);
        platform_.trace("network back while loading");
        return;
    }
    platform_.trace("network back");
    retry(recovery_.network_back(false));
}

void WindowCore::load_ended() {
    started_ = false;
    // A failed try's end comes with the built-in page already on its way.
    if (loading()) return;
    if (auto address = recovery_.load_ended()) {
        platform_.trace("network back");
        retry(address);
    }
}

void WindowCore::process_gone(std::string_view url) {
    // Whatever its process was loading ended with it.
    started_ = false;
    platform_.trace("web-process ended");
    auto next = recovery_.process_gone(url, PageRecovery::Clock::now());
    if (auto* reload = std::get_if<PageRecovery::Reload>(&next)) {
        retry(reload->url);
    } else {
        show(std::get<PageRecovery::Show>(next));
    }
}

// ---- developer tools ----

void WindowCore::devtools_asked() {
    devtools_ = true;
    platform_.set_devtools_enabled(true);
}

// ---- the frame ----

void WindowCore::geometry_known() {
    geometry_.baseline(window_.outer_position(), window_.inner_size());
}

void WindowCore::geometry_changed(bool state_changed) {
    if (destroyed_) return;
    std::weak_ptr<bool> alive = alive_;
    for (const auto& event :
         geometry_.update(window_.outer_position(), window_.inner_size(), state_changed)) {
        events_.on_window_event(window_, event);
        if (alive.expired() || destroyed_) return;  // a listener closed the window
    }
}

// ---- the window's end ----

// The engine runs scripts in order, so the answer to an empty script after the events the
// close queued says the page ran them. A page that doesn't answer in time doesn't keep the
// window.
bool WindowCore::close_requested() {
    if (destroyed_) return true;
    if (closing_) return false;
    queue_->run();  // the events the close just queued
    std::weak_ptr<bool> alive = alive_;
    if (!platform_.after_page_scripts([this, alive] {
            if (!alive.expired()) close_now();
        }))
        return true;
    closing_ = true;
    platform_.start_timer(WindowPlatform::Timer::CloseWait, kCloseWait);
    return false;
}

void WindowCore::close_now() {
    if (destroyed_ || !closing_) return;
    platform_.stop_timer(WindowPlatform::Timer::CloseWait);
    platform_.destroy();
}

void WindowCore::frame_event(const WindowEvent& event) {
    if (event.kind == WindowEvent::Kind::Destroyed && !destroyed_) {
        destroyed_ = true;
        queue_->close();
        downloads_.close();
        for (std::size_t timer = 0; timer < WindowPlatform::kTimers; ++timer)
            platform_.stop_timer(static_cast<WindowPlatform::Timer>(timer));
        platform_.release();
    }
    events_.on_window_event(window_, event);
}

}  // namespace quarnel::host::core
