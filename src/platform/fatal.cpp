#include "platform/fatal.hpp"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/dialogs.hpp"

namespace quarnel::platform {

void fatal_exit(std::string_view message) {
    std::fwrite(message.data(), 1, message.size(), stderr);
    std::fputc('\n', stderr);
    std::fflush(stderr);
    // A GUI program's standard error goes nowhere a person looks: say it in a box too, its
    // first "what: why" split into two paragraphs.
    std::string shown(message);
    if (auto colon = shown.find(": "); colon != std::string::npos) shown.replace(colon, 2, ".\n\n");
    show_error_box(shown);
    std::_Exit(kFatalExitCode);
}

}  // namespace quarnel::platform
