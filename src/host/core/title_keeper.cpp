#include "host/core/title_keeper.hpp"

#include <utility>

namespace quarnel::host::core {

void TitleKeeper::show(Layer layer, Compose title) {
    layers_[static_cast<std::size_t>(layer)] = std::move(title);
    update();
}

void TitleKeeper::clear(Layer layer) {
    auto& slot = layers_[static_cast<std::size_t>(layer)];
    if (!slot) return;
    slot = nullptr;
    update();
}

void TitleKeeper::update() {
    if (!access_.get || !access_.set) return;
    std::string current = access_.get();
    // The first layer covers what was there; a title other than the one shown last was set
    // by someone else meanwhile, and is theirs to keep.
    if (!underneath_ || current != shown_) underneath_ = current;
    // Each layer over what the ones below it make.
    std::string wanted = *underneath_;
    bool covered = false;
    for (const auto& layer : layers_) {
        if (!layer) continue;
        wanted = layer(wanted);
        covered = true;
    }
    if (wanted != current) access_.set(wanted);
    shown_ = std::move(wanted);
    if (!covered) underneath_.reset();
}

}  // namespace quarnel::host::core
