/*
 * Gives the handlers of navigation events COM getters over plain C++ members that the raising code
 * sets. Some classes have public fields, made with defaults and filled in before the event fires;
 * the others take their values in the constructor and can't change afterwards. Only
 * NavigationStartingArgs carries answers back: a handler writes cancel or frame_ancestors, so the
 * raiser must read them after the handlers have run. The navigation id is what lets a host match
 * the starting, loading and completed events of one navigation.
 */
#pragma once
// Arguments of the navigation events, filled in by the web view before each event.
#include <cstdint>
#include <string>

#include "com_object.hpp"
#include "text.hpp"
#include "webview2_stubs.hpp"

namespace quarnel::webview2_double {

// Navigation ids are unique across the process's views and frames.
UINT64 next_navigation_id();

// Serves frame navigations too: WebView::frame_navigation fills uri, user_initiated, redirected
// and id, fires the event, then reads cancel.
class NavigationStartingArgs final
    : public ComObject<NavigationStartingArgs,
                       ICoreWebView2NavigationStartingEventArgs3Stubs<NavigationStartingArgs>> {
  public:
    NavigationStartingArgs() : ComObject("ICoreWebView2NavigationStartingEventArgs") {}
    HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* out) override { return co_string(uri, out); }
    HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* out) override {
        return give(out, user_initiated);
    }
    HRESULT STDMETHODCALLTYPE get_IsRedirected(BOOL* out) override { return give(out, redirected); }
    HRESULT STDMETHODCALLTYPE get_Cancel(BOOL* out) override { return give(out, cancel); }
    HRESULT STDMETHODCALLTYPE put_Cancel(BOOL value) override {
        // Kept exactly as given. BOOL is an int, so readers compare with FALSE rather than TRUE: a
        // handler that passes 2 still cancels.
        cancel = value;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_NavigationId(UINT64* out) override { return give(out, id); }
    HRESULT STDMETHODCALLTYPE get_AdditionalAllowedFrameAncestors(LPWSTR* out) override {
        return co_string(frame_ancestors, out);
    }
    HRESULT STDMETHODCALLTYPE put_AdditionalAllowedFrameAncestors(LPCWSTR value) override {
        // Held as UTF-8 like uri; co_string makes the wide string when it is read.
        frame_ancestors = to_utf8(value);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_NavigationKind(COREWEBVIEW2_NAVIGATION_KIND* out) override {
        return give(out, kind);
    }

    std::string uri;
    BOOL user_initiated = FALSE;
    BOOL redirected = FALSE;
    BOOL cancel = FALSE;
    // Stays 0 until the raiser assigns a number from next_navigation_id().
    UINT64 id = 0;
    std::string frame_ancestors;
    // frame_navigation doesn't set this, so its events report a new document.
    COREWEBVIEW2_NAVIGATION_KIND kind = COREWEBVIEW2_NAVIGATION_KIND_NEW_DOCUMENT;
};

class NavigationCompletedArgs final
    : public ComObject<NavigationCompletedArgs,
                       ICoreWebView2NavigationCompletedEventArgs2Stubs<NavigationCompletedArgs>> {
  public:
    NavigationCompletedArgs() : ComObject("ICoreWebView2NavigationCompletedEventArgs") {}
    HRESULT STDMETHODCALLTYPE get_IsSuccess(BOOL* out) override { return give(out, success); }
    HRESULT STDMETHODCALLTYPE get_WebErrorStatus(COREWEBVIEW2_WEB_ERROR_STATUS* out) override {
        return give(out, status);
    }
    HRESULT STDMETHODCALLTYPE get_NavigationId(UINT64* out) override { return give(out, id); }
    HRESULT STDMETHODCALLTYPE get_HttpStatusCode(int* out) override {
        return give(out, http_status);
    }

    // Arguments left unfilled read as a failed navigation with an unknown error and HTTP status 0,
    // so a successful one must set success explicitly.
    BOOL success = FALSE;
    COREWEBVIEW2_WEB_ERROR_STATUS status = COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN;
    UINT64 id = 0;
    int http_status = 0;
};

// Has no setters and no defaults: whoever raises the event must decide both values up front.
class ContentLoadingArgs final
    : public ComObject<ContentLoadingArgs,
                       ICoreWebView2ContentLoadingEventArgsStubs<ContentLoadingArgs>> {
  public:
    ContentLoadingArgs(BOOL error_page, UINT64 id)
        : ComObject("ICoreWebView2ContentLoadingEventArgs"), error_page_(error_page), id_(id) {}
    HRESULT STDMETHODCALLTYPE get_IsErrorPage(BOOL* out) override { return give(out, error_page_); }
    HRESULT STDMETHODCALLTYPE get_NavigationId(UINT64* out) override { return give(out, id_); }

  private:
    BOOL error_page_;
    UINT64 id_;
};

class SourceChangedArgs final
    : public ComObject<SourceChangedArgs,
                       ICoreWebView2SourceChangedEventArgsStubs<SourceChangedArgs>> {
  public:
    explicit SourceChangedArgs(BOOL new_document)
        : ComObject("ICoreWebView2SourceChangedEventArgs"), new_document_(new_document) {}
    HRESULT STDMETHODCALLTYPE get_IsNewDocument(BOOL* out) override {
        return give(out, new_document_);
    }

  private:
    // FALSE means the address changed within the same document, as when moving to a fragment.
    BOOL new_document_;
};

class DomContentLoadedArgs final
    : public ComObject<DomContentLoadedArgs,
                       ICoreWebView2DOMContentLoadedEventArgsStubs<DomContentLoadedArgs>> {
  public:
    explicit DomContentLoadedArgs(UINT64 id)
        : ComObject("ICoreWebView2DOMContentLoadedEventArgs"), id_(id) {}
    HRESULT STDMETHODCALLTYPE get_NavigationId(UINT64* out) override { return give(out, id_); }

  private:
    UINT64 id_;
};

}  // namespace quarnel::webview2_double
