#pragma once
// Window-label patterns of access grants: a label, where '*' stands for any run of characters.
#include <string>
#include <string_view>

#include "platform/expected.hpp"

namespace quarnel::shell::access {

class WindowPattern {
  public:
    // Fails on an empty pattern and on characters a window label never has.
    static Expected<WindowPattern, std::string> compile(std::string_view pattern);
    // Never allocates.
    bool matches(std::string_view label) const noexcept;
    const std::string& text() const { return text_; }

  private:
    std::string text_;
};

}  // namespace quarnel::shell::access
