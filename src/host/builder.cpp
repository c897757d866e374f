#include "host/builder.hpp"

#include <exception>

#include "host/app_core.hpp"

namespace quarnel::host {

Builder::Builder() : states_(std::make_shared<StateStore>()) {}

Builder& Builder::plugin(std::unique_ptr<Plugin> plugin) {
    plugins_.push_back(std::move(plugin));
    return *this;
}

Builder& Builder::invoke_handler(InvokeHandler handler) {
    handler_ = std::move(handler);
    return *this;
}

Builder& Builder::setup(SetupHook hook) {
    setup_ = std::move(hook);
    return *this;
}

Builder& Builder::backend(std::unique_ptr<Backend> backend) {
    backend_ = std::move(backend);
    return *this;
}

Expected<int, StartFailure> Builder::run(ApplicationDescription description) {
    if (!backend_) backend_ = make_default_backend();
    if (auto ok = backend_->init(description); !ok) return unexpected(StartFailure(ok.error()));

    auto core = std::make_shared<detail::AppCore>(std::move(description), states_);
    core->self = core;
    core->plugins = std::move(plugins_);
    core->handler = std::move(handler_);
    core->backend = backend_.get();
    App app = core->handle();

    for (auto& plugin : core->plugins) {
        if (auto ok = plugin->setup(app); !ok) {
            return unexpected(
                StartFailure("plug-in " + plugin->name() + " failed to set up: " + ok.error()));
        }
    }

    std::optional<StartFailure> setup_error;
    int code = backend_->run_loop([&] {
        if (!setup_) return;
        // Called from the backend's loop callback, which no exception may cross.
        try {
            if (auto ok = setup_(app); !ok) setup_error = ok.error();
        } catch (const std::exception& e) {
            setup_error = StartFailure(e.what());
        }
        if (setup_error) backend_->quit(1);
    });
    if (!setup_error) {
        for (auto& plugin : core->plugins) {
            try {
                plugin->on_exit(app);
            } catch (const std::exception&) {
                // One plug-in's failure at exit does not keep the others from theirs.
            }
        }
    }
    // Windows hold no reference back to the core; drop what is left before the backend goes,
    // on the way out after a failure as well.
    {
        std::lock_guard lock(core->windows_mutex);
        core->windows.clear();
    }
    core->backend = nullptr;
    if (setup_error) {
        if (!setup_error->whole_message)
            setup_error->text = "set-up hook failed: " + setup_error->text;
        return unexpected(std::move(*setup_error));
    }
    return code;
}

}  // namespace quarnel::host
