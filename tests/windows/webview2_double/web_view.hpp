#pragma once
// ICoreWebView2 up to _27: documents, navigations, document-created scripts, web messages and
// the events a page starts. The harness's commands drive the page side.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "com_object.hpp"
#include "settings.hpp"
#include "view_life.hpp"
#include "webview2_stubs.hpp"

namespace quarnel::webview2_double {

class Controller;
class DownloadOperation;

using Reply = std::function<void(Json)>;

struct Document {
    int number = 0;
    std::string uri;
    bool error_page = false;
    std::vector<std::string> scripts;  // ids of the document-created scripts that ran in it
};

// One navigation from its request to its end.
struct Navigation {
    UINT64 id = 0;
    std::string uri;  // where it is now: the request, then each redirect
    std::vector<std::string> redirects;
    std::optional<int> fail;  // a COREWEBVIEW2_WEB_ERROR_STATUS instead of a document
    bool user_initiated = false;
    bool from_host = false;
    COREWEBVIEW2_NAVIGATION_KIND kind = COREWEBVIEW2_NAVIGATION_KIND_NEW_DOCUMENT;
    std::optional<std::size_t> history_target;
    bool load_failed = false;  // its error page comes next
    std::optional<Json> certificate_error;
    std::vector<std::function<void()>> waiting;  // script runs meant for the new document
    // The server keeps it waiting after NavigationStarting until the harness lets it go on:
    // the time between start and commit in which a host's scripts and messages are in limbo.
    bool hold = false;
    int http_status = 0;  // a server's 4xx/5xx answer: its document, but not a success
    Reply done;           // the harness's command, when it asked
    Json outcome = Json::object();
};

// Schemes the browser shows itself; the rest belong to other programs.
bool is_browser_scheme(const std::string& uri);

class WebView final : public ComObject<WebView, ICoreWebView2_27Stubs<WebView>> {
  public:
    explicit WebView(std::shared_ptr<ViewLife> life);
    HRESULT usable() const { return life_->check(); }
    void last_release();

    HRESULT STDMETHODCALLTYPE get_Settings(ICoreWebView2Settings** out) override;
    HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* out) override;
    HRESULT STDMETHODCALLTYPE Navigate(LPCWSTR uri) override;
    HRESULT STDMETHODCALLTYPE NavigateToString(LPCWSTR html) override;
    HRESULT STDMETHODCALLTYPE Reload() override;
    HRESULT STDMETHODCALLTYPE Stop() override;
    HRESULT STDMETHODCALLTYPE get_CanGoBack(BOOL* out) override;
    HRESULT STDMETHODCALLTYPE get_CanGoForward(BOOL* out) override;
    HRESULT STDMETHODCALLTYPE GoBack() override;
    HRESULT STDMETHODCALLTYPE GoForward() override;
    HRESULT STDMETHODCALLTYPE
    ExecuteScript(LPCWSTR script, ICoreWebView2ExecuteScriptCompletedHandler* handler) override;
    HRESULT STDMETHODCALLTYPE AddScriptToExecuteOnDocumentCreated(
        LPCWSTR script,
        ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler* handler) override;
    HRESULT STDMETHODCALLTYPE RemoveScriptToExecuteOnDocumentCreated(LPCWSTR id) override;
    HRESULT STDMETHODCALLTYPE PostWebMessageAsJson(LPCWSTR json) override;
    HRESULT STDMETHODCALLTYPE PostWebMessageAsString(LPCWSTR text) override;
    HRESULT STDMETHODCALLTYPE OpenDevToolsWindow() override;
    HRESULT STDMETHODCALLTYPE get_DocumentTitle(LPWSTR* out) override;
    HRESULT STDMETHODCALLTYPE get_BrowserProcessId(UINT32* out) override;
    HRESULT STDMETHODCALLTYPE get_ContainsFullScreenElement(BOOL* out) override;
    HRESULT STDMETHODCALLTYPE ClearServerCertificateErrorActions(
        ICoreWebView2ClearServerCertificateErrorActionsCompletedHandler* handler) override;

    // The page's side, for the harness. Each answers through `reply` once the handlers the
    // command fired have returned (and their deferrals completed).
    void navigate_from_page(Navigation navigation);
    void page_message(const Json& command, Reply reply);
    void new_window(const Json& command, Reply reply);
    void permission(const Json& command, Reply reply);
    void child_frame(const Json& command, Reply reply);
    // A child frame's navigation: FrameNavigationStarting, which the host may cancel.
    void frame_navigation(const Json& command, Reply reply);
    void process_failed(const Json& command, Reply reply);
    // The hung page process answers again: scripts run meanwhile complete now.
    void page_answers();
    void download(const Json& command, Reply reply);
    Ref<DownloadOperation> find_download(int id) const;

    // From the controller.
    void close();
    void browser_exited();
    Settings& settings() { return *settings_.get(); }
    const Document& document() const { return document_; }
    bool navigating() const { return pending_ != nullptr; }
    // Lets a held navigation go on to its document, or (`as_download`) end without one, as
    // when the response turns out to be a download; false when none is held.
    bool release_navigation(const Json& command);
    int view() const { return life_->view; }
    const std::shared_ptr<ViewLife>& life() const { return life_; }
    void reload_from_browser();
    Json state() const;

  private:
    // navigation.cpp
    void start_navigation(std::shared_ptr<Navigation> navigation);
    void navigation_starting(std::shared_ptr<Navigation> navigation, std::size_t step);
    void external_scheme(std::shared_ptr<Navigation> navigation);
    void certificate_error(std::shared_ptr<Navigation> navigation);
    void arrive(std::shared_ptr<Navigation> navigation);
    void commit(std::shared_ptr<Navigation> navigation, bool error_page);
    void finish_loading(std::shared_ptr<Navigation> navigation);
    void complete(std::shared_ptr<Navigation> navigation, bool success, int status);
    void end(std::shared_ptr<Navigation> navigation);
    void abandon(std::shared_ptr<Navigation> navigation);
    void post_message(std::string text, bool json);
    void run_script(std::wstring script, Ref<ICoreWebView2ExecuteScriptCompletedHandler> handler);
    std::shared_ptr<Navigation> host_navigation(std::string uri, COREWEBVIEW2_NAVIGATION_KIND kind);

    std::shared_ptr<ViewLife> life_;
    Ref<Settings> settings_;
    Document document_;
    int documents_made_ = 0;
    std::shared_ptr<Navigation> pending_;
    std::shared_ptr<Navigation> held_;
    // A page process reported unresponsive completes no script until it answers again.
    bool hung_ = false;
    std::vector<std::function<void()>> unanswered_;
    std::vector<std::string> history_;
    std::size_t history_index_ = 0;  // meaningful once history_ has entries
    struct Script {
        std::string id;
        std::string text;
        bool in_force = false;  // from the call of its completion handler on, as in WebView2
    };
    std::vector<Script> scripts_;
    int scripts_added_ = 0;
    int frames_made_ = 0;
    // Hosts whose certificate the host chose to allow, with that certificate.
    std::vector<std::pair<std::string, std::string>> allowed_certificates_;
    std::vector<Ref<DownloadOperation>> downloads_;
    int downloads_made_ = 0;
};

}  // namespace quarnel::webview2_double
