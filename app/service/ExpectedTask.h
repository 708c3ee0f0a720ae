#pragma once

#include <QCoro/QCoroTask>
#include <coroutine>
#include <cstddef>
#include <expected>

// g++ 12's std::expected has an unconstrained operator== that argument-dependent lookup drags
// into QCoro's `handle != nullptr` check when a Task's value is std::expected<QByteArray, E>,
// and its exception specification then recurses. This exact overload is picked first and ends
// the lookup. Include it wherever such a task is awaited (NetworkManager.h does).
template <class T, class E>
constexpr bool
operator==(std::coroutine_handle<QCoro::detail::TaskPromise<std::expected<T, E>>> handle,
           std::nullptr_t) noexcept {
    return handle.address() == nullptr;
}
