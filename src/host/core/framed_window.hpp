/*
 * Answers the window interface's title, geometry and state calls by passing them straight to the
 * frame in `frame_`. It caches nothing, so a getter returns what the frame says at that moment,
 * and a setter's effect shows when the frame reports it.
 */
#pragma once
// A host window whose top-level frame answers for its geometry and state: each backend's web
// window keeps its frame (gtk::Frame, win32::Frame) here and adds the web view and menus.
#include <memory>
#include <string>
#include <vector>

#include "host/window.hpp"

namespace quarnel::host::core {

// `Frame` needs no common base class, just members with these names and fitting types. A frame
// type that lacks one fails to compile here.
template <class Frame>
class FramedWindow : public Window {
  public:
    std::string title() const override { return frame_->title(); }
    Size inner_size() const override { return frame_->inner_size(); }
    Position outer_position() const override { return frame_->outer_position(); }
    double scale_factor() const override { return frame_->scale_factor(); }
    bool is_maximized() const override { return frame_->is_maximized(); }
    bool is_minimized() const override { return frame_->is_minimized(); }
    bool is_visible() const override { return frame_->is_visible(); }
    bool is_decorated() const override { return frame_->is_decorated(); }
    bool is_fullscreen() const override { return frame_->is_fullscreen(); }
    std::vector<Monitor> monitors() const override { return frame_->monitors(); }
    // Sizes and positions go through unconverted, in physical pixels; a caller with logical units
    // has to apply scale_factor() first.
    void set_inner_size(Size physical) override { frame_->set_inner_size(physical); }
    void set_outer_position(Position physical) override { frame_->set_outer_position(physical); }
    void set_decorations(bool decorated) override { frame_->set_decorations(decorated); }
    void maximize() override { frame_->maximize(); }
    void unmaximize() override { frame_->unmaximize(); }
    void set_fullscreen(bool fullscreen) override { frame_->set_fullscreen(fullscreen); }
    void show_and_focus() override { frame_->show_and_focus(); }
    void close() override { frame_->close(); }
    Position inner_position() const override { return frame_->inner_position(); }
    Size outer_size() const override { return frame_->outer_size(); }
    WindowFlags flags() const override { return frame_->flags(); }
    Position cursor_position() const override { return frame_->cursor_position(); }

  protected:
    // Starts out null and is dereferenced above without a check, so the derived class must set it
    // before the window is used. As a base class member it is destroyed after the derived class's
    // own members.
    std::unique_ptr<Frame> frame_;
};

}  // namespace quarnel::host::core
