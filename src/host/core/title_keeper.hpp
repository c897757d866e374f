#pragma once
// The window's title while the shell shows something over it: the built-in page's title, and
// over that a running download's. What the page or the host set is the title underneath; a
// title someone sets while the shell shows its own becomes the one underneath, and it is what
// comes back when the shell has nothing more to show.
//
// UI thread only.
#include <array>
#include <functional>
#include <optional>
#include <string>

namespace quarnel::host::core {

class TitleKeeper {
  public:
    struct Access {
        std::function<std::string()> get;
        std::function<void(const std::string&)> set;
    };
    // A later layer shows over an earlier one.
    enum class Layer { Offline, Download };
    // The layer's title, made from what the layers under it show.
    using Compose = std::function<std::string(const std::string& below)>;

    explicit TitleKeeper(Access access) : access_(std::move(access)) {}

    void show(Layer layer, Compose title);
    void clear(Layer layer);

  private:
    static constexpr std::size_t kLayers = 2;
    void update();

    Access access_;
    std::array<Compose, kLayers> layers_;
    std::optional<std::string> underneath_;  // while any layer shows
    std::string shown_;                      // what this keeper set last
};

}  // namespace quarnel::host::core
