#pragma once
// Following a redirect: both HTTP clients resolve the Location value the same way and refuse
// one that leaves https.
#include <string>
#include <string_view>

#include "platform/expected.hpp"

namespace quarnel::update {

struct RefusedRedirect {
    std::string_view kind;  // one of the transport kinds in download_errors.hpp
    std::string detail;
};

// The absolute https address that `location` names from `current`, without its fragment.
Expected<std::string, RefusedRedirect> redirect_target(std::string_view current,
                                                       std::string_view location);

// 301, 302, 303, 307 and 308: the statuses whose Location is followed.
bool is_redirect_status(long status);

}  // namespace quarnel::update
