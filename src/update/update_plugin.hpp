#pragma once
// Ends the update worker with the event loop, so that run() returns with no thread left.
#include "host/plugin.hpp"

namespace quarnel::update {

class UpdatePlugin : public host::Plugin {
  public:
    std::string name() const override { return "update"; }
    void on_exit(host::App& app) override;
};

}  // namespace quarnel::update
