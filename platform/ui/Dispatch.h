#pragma once
// The one way from Qt into the handlers of the system. Signals, widget events,
// menu actions, popups, timers, painting and the data links of the controls all
// call their handlers through CallHandler: an exception a handler raises ends at
// the application's exception handler (EAbort stays silent) and never reaches
// Qt's event loop.
#include "platform/rtl/Classes.h"

#include <QObject>
#include <type_traits>
#include <utility>

namespace kg::ui {

// Inside a catch block: hands the exception being handled to the application
// (Application()->HandleException). Never throws.
void HandleCurrentException(TObject* sender) noexcept;

// Runs fn(); false when it raised (the exception was handed to the application).
template <class F>
bool CallHandler(TObject* sender, F&& fn) noexcept {
    try {
        std::forward<F>(fn)();
        return true;
    } catch (...) {
        HandleCurrentException(sender);
        return false;
    }
}

// As HandleCurrentException, for painting and the values a view reads while it
// paints. The failure is shown once the paint is over (queued), only the first
// of a paint is kept, and a failure equal to the last one shown for the same
// sender is not shown again (every repaint would raise it anew).
void HandlePaintException(TObject* sender) noexcept;

// CallHandler for painting and the values a view reads.
template <class F>
bool CallPaintHandler(TObject* sender, F&& fn) noexcept {
    try {
        std::forward<F>(fn)();
        return true;
    } catch (...) {
        HandlePaintException(sender);
        return false;
    }
}

// A slot that calls `fn` through CallHandler. It takes exactly the arguments fn
// takes, so Qt passes fewer signal arguments to handlers that want fewer.
template <class F>
struct HandlerSlot {
    TObject* sender;
    F fn;
    template <class... A>
    auto operator()(A&&... args) -> decltype(std::declval<F&>()(std::forward<A>(args)...), void()) {
        CallHandler(sender, [&] { fn(std::forward<A>(args)...); });
    }
};

// QObject::connect for a handler: the slot goes through CallHandler and goes
// away with `context`.
template <class Signal, class F>
QMetaObject::Connection ConnectHandler(const typename QtPrivate::FunctionPointer<Signal>::Object* source, Signal signal,
                                       const QObject* context, TObject* sender, F fn) {
    return QObject::connect(source, signal, context, HandlerSlot<std::decay_t<F>>{sender, std::move(fn)});
}

// A std::function-style handler (data link events, dataset events reaching a
// control) wrapped so that it never raises.
template <class F>
auto GuardedHandler(TObject* sender, F fn) {
    return [sender, fn = std::move(fn)](auto&&... args) {
        CallHandler(sender, [&] { fn(std::forward<decltype(args)>(args)...); });
    };
}

} // namespace kg::ui
