/*
 * Builds the text of an HTTP/1.1 response head from a status and headers, ending in the blank line
 * after which a body can be appended.
 */
#include <string>

#include "loopback_https_server.hpp"

namespace quarnel::test {

namespace {

const char* reason(int status) {
    switch (status) {
        case 200:
            return "OK";
        case 301:
            return "Moved Permanently";
        case 302:
            return "Found";
        case 404:
            return "Not Found";
        default:
            return "Status";
    }
}

}  // namespace

std::string http_head(
    int status, std::initializer_list<std::pair<std::string_view, std::string_view>> headers) {
    std::string head = "HTTP/1.1 " + std::to_string(status) + " " + reason(status) + "\r\n";
    for (const auto& [name, value] : headers) {
        head.append(name).append(": ").append(value).append("\r\n");
    }
    // Closing the connection is what marks the end of a body sent without Content-Length.
    head += "Connection: close\r\n\r\n";
    return head;
}

}  // namespace quarnel::test
