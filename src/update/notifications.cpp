/*
 * Builds small JavaScript statements and evaluates them in the window named "main". The statement
 * builders only make strings; the notify functions look the window up on each call and hand it the
 * statement. Message text goes through the escaper before it is put between quotes, while a
 * percentage is digits only and needs none.
 */
#include "update/notifications.hpp"

#include "host/app.hpp"

namespace quarnel::update {

std::string escape_for_single_quoted_script(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '\\') {
            out += "\\\\";
        } else if (c == '\'') {
            out += "\\'";
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else if (text.substr(i, 3) == "\xE2\x80\xA8") {
            // The character is three bytes long in UTF-8: two are skipped here and one by the
            // loop's own step. Near the end of the text substr returns fewer bytes, which can't
            // match.
            out += "\\u2028";
            i += 2;
        } else if (text.substr(i, 3) == "\xE2\x80\xA9") {
            out += "\\u2029";
            i += 2;
        } else {
            out += c;
        }
    }
    return out;
}

std::string progress_statement(std::uint32_t percent) {
    return "window.__quarnelDownloadProgress&&window.__quarnelDownloadProgress(" +
           std::to_string(percent) + ")";
}

std::string error_statement(std::string_view message) {
    return "window.__quarnelUpdateError&&window.__quarnelUpdateError('" +
           escape_for_single_quoted_script(message) + "')";
}

void notify_download_progress(const host::App& app, std::uint32_t percent) {
    auto window = app.get_window("main");
    if (!window) return;
    window->eval(progress_statement(percent));
}

void notify_update_error(const host::App& app, std::string_view message) {
    auto window = app.get_window("main");
    if (!window) return;
    window->eval(error_statement(message));
}

}  // namespace quarnel::update
