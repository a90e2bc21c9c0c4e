#pragma once
// Cleanup that runs when the scope ends, on a normal exit and on an exception alike:
//
//     ds->DisableControls();
//     auto enable = ScopeExit([&] { ds->EnableControls(); });
//
// Dismiss() drops the cleanup (the work went through and nothing is to be undone).
// A cleanup that fails on a normal exit raises its error; while an exception is
// already on its way out, a failing cleanup is dropped and the first error goes on.
#include <exception>
#include <type_traits>
#include <utility>

template <class F>
class [[nodiscard]] TScopeExit {
public:
    explicit TScopeExit(F fn) noexcept(std::is_nothrow_move_constructible_v<F>)
        : m_fn(std::move(fn)), m_exceptions(std::uncaught_exceptions()) {}
    TScopeExit(TScopeExit&& other) noexcept(std::is_nothrow_move_constructible_v<F>)
        : m_fn(std::move(other.m_fn)), m_exceptions(other.m_exceptions),
          m_active(std::exchange(other.m_active, false)) {}
    TScopeExit(const TScopeExit&) = delete;
    TScopeExit& operator=(const TScopeExit&) = delete;
    TScopeExit& operator=(TScopeExit&&) = delete;

    ~TScopeExit() noexcept(false) {
        if (!m_active) return;
        m_active = false;
        if (std::uncaught_exceptions() > m_exceptions) {
            try {
                m_fn();
            } catch (...) { // the exception already leaving the scope is the one reported
            }
        } else {
            m_fn();
        }
    }

    void Dismiss() noexcept { m_active = false; }

private:
    F m_fn;
    int m_exceptions;
    bool m_active = true;
};

template <class F>
[[nodiscard]] TScopeExit<std::decay_t<F>> ScopeExit(F&& fn) {
    return TScopeExit<std::decay_t<F>>(std::forward<F>(fn));
}
