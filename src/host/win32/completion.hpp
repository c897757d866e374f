#pragma once
// WebView2's create-then-wait: an asynchronous call made with a completion handler, and the
// thread's messages dispatched until the handler is called.
#include <unknwn.h>

#include <functional>
#include <memory>
#include <type_traits>
#include <utility>

#include "host/win32/com_handler.hpp"
#include "host/win32/com_ptr.hpp"
#include "host/win32/message_pump.hpp"

namespace quarnel::host::win32 {

enum class AwaitEnd {
    Answered,   // `hr` is the call's own failure or what the answer said
    Abandoned,  // the caller's reason to wait went first (its window is gone)
    Quit,       // a quit request came (posted again for the main loop)
    TimedOut,   // the runtime never answered
};

template <typename Value>
struct Completion {
    AwaitEnd end = AwaitEnd::TimedOut;
    HRESULT hr = E_PENDING;
    ComPtr<Value> value;  // the object the answer carried, if its kind carries one
};

// `start` makes the call with the handler it is given; `abandon`, if set, ends the wait early.
// The answer may come after the wait has ended; it then goes nowhere.
template <typename Handler, typename Value = IUnknown>
Completion<Value> await_completion(const IID& handler_iid,
                                   const std::function<HRESULT(Handler*)>& start,
                                   const std::function<bool()>& abandon = {}) {
    struct State {
        bool done = false;
        HRESULT hr = E_PENDING;
        ComPtr<Value> value;
    };
    auto state = std::make_shared<State>();
    auto handler = make_handler<Handler>(handler_iid, [state](HRESULT hr, auto answer) {
        state->done = true;
        state->hr = hr;
        using Answer = std::remove_pointer_t<decltype(answer)>;
        if constexpr (std::is_pointer_v<decltype(answer)> && std::is_base_of_v<Value, Answer>)
            state->value = ComPtr<Value>::share(answer);
        return S_OK;
    });
    Completion<Value> completion;
    completion.hr = start(handler.get());
    if (FAILED(completion.hr)) {
        completion.end = AwaitEnd::Answered;
        return completion;
    }
    switch (
        pump_until([&] { return state->done || (abandon && abandon()); }, kRuntimeAnswerTimeout)) {
        case PumpResult::Quit:
            completion.end = AwaitEnd::Quit;
            return completion;
        case PumpResult::TimedOut:
            completion.end = AwaitEnd::TimedOut;
            return completion;
        case PumpResult::Done:
            break;
    }
    if (!state->done) {
        completion.end = AwaitEnd::Abandoned;
        return completion;
    }
    completion.end = AwaitEnd::Answered;
    completion.hr = state->hr;
    completion.value = std::move(state->value);
    return completion;
}

}  // namespace quarnel::host::win32
