/*
 * Answers both questions with a constant false and looks at no argument.
 */
#include "update/package_install.hpp"

namespace quarnel::update {

bool installed_by_dpkg(const std::filesystem::path&, std::string_view, std::string_view) {
    return false;
}

bool installed_from_package() { return false; }

}  // namespace quarnel::update
