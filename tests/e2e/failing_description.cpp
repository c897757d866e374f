// The shell's start-up with a description that can't be built.
#include "lib/run.hpp"

int main() {
    return quarnel::run_with(
        []() -> quarnel::Expected<quarnel::host::ApplicationDescription, std::string> {
            return quarnel::unexpected(std::string("version text does not parse"));
        });
}
