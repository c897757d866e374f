#pragma once
// How a running update tells the page about itself: script in the main window that
// calls the page's optional callbacks.
#include <cstdint>
#include <string>
#include <string_view>

namespace quarnel::host {
class App;
}

namespace quarnel::update {

// window.__quarnelDownloadProgress&&window.__quarnelDownloadProgress(<percent>)
std::string progress_statement(std::uint32_t percent);
// window.__quarnelUpdateError&&window.__quarnelUpdateError('<escaped message>')
std::string error_statement(std::string_view message);

// Makes text safe inside a single-quoted JavaScript string: backslash, quote and the
// line terminators (LF, CR, U+2028, U+2029) become escape sequences, so the page reads
// back exactly the original text. Everything else passes through.
std::string escape_for_single_quoted_script(std::string_view text);

// Any thread; nothing happens when there is no main window.
void notify_download_progress(const host::App& app, std::uint32_t percent);
void notify_update_error(const host::App& app, std::string_view message);

}  // namespace quarnel::update
