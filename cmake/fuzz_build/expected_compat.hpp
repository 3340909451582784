/*
 * Defines minimal `std::unexpected` and `std::expected` templates in namespace `std`, used only
 * when the standard library does not announce `__cpp_lib_expected`. `expected<T, E>` keeps either
 * its value or its error in one `std::variant`, with index 0 for the value and index 1 for the
 * error. `expected<void, E>` keeps only an optional error, and an empty optional means success. An
 * `unexpected<G>` converts into either form. Accessors read the alternative with `std::get`, so
 * reading the one that is not held throws `std::bad_variant_access`.
 */
#pragma once
// clang 14 cannot compile the <expected> of GCC 12's standard library (it lacks conditionally
// trivial destructors, so the library hides the type). libFuzzer's coverage needs clang, so the
// fuzz build alone gets this small stand-in with the members our code uses.
#include <version>

#if !defined(__cpp_lib_expected)
#include <expected>  // keeps the real header from being included after the stand-in
#include <optional>
#include <stdexcept>
#include <type_traits>
#include <utility>
#include <variant>

namespace std {

// Holds its error by value; the constructor forwards any argument that `E` can be built from.
template <class E>
class unexpected {
 public:
  template <class Err = E>
  constexpr explicit unexpected(Err&& e) : error_(std::forward<Err>(e)) {}
  constexpr const E& error() const& { return error_; }
  constexpr E& error() & { return error_; }
  constexpr E&& error() && { return std::move(error_); }

 private:
  E error_;
};
// Deduces the error type by value, so `unexpected(std::string("x"))` is an
// `unexpected<std::string>` and `unexpected("x")` is an `unexpected<const char*>`.
template <class E>
unexpected(E) -> unexpected<E>;

template <class T, class E>
class expected {
 public:
  using value_type = T;
  using error_type = E;
  // A default-constructed `expected` holds a value-initialized `T`, for example 0 for `int`, and
  // counts as success.
  constexpr expected() : state_(std::in_place_index<0>) {}
  // Takes anything that `T` can be built from, except another `expected`, so copying and moving
  // still use the implicit constructors; `expected<int, std::string> e = 5` holds the value 5 at
  // index 0.
  template <class U = T, class = std::enable_if_t<std::is_constructible_v<T, U&&> &&
                                                  !std::is_same_v<std::decay_t<U>, expected>>>
  constexpr expected(U&& v) : state_(std::in_place_index<0>, std::forward<U>(v)) {}
  template <class G>
  constexpr expected(const unexpected<G>& u) : state_(std::in_place_index<1>, u.error()) {}
  template <class G>
  constexpr expected(unexpected<G>&& u) : state_(std::in_place_index<1>, std::move(u).error()) {}

  constexpr bool has_value() const { return state_.index() == 0; }
  constexpr explicit operator bool() const { return has_value(); }
  constexpr T& operator*() & { return std::get<0>(state_); }
  constexpr const T& operator*() const& { return std::get<0>(state_); }
  constexpr T&& operator*() && { return std::get<0>(std::move(state_)); }
  constexpr T* operator->() { return &std::get<0>(state_); }
  constexpr const T* operator->() const { return &std::get<0>(state_); }
  constexpr T& value() & { return std::get<0>(state_); }
  constexpr const T& value() const& { return std::get<0>(state_); }
  constexpr E& error() & { return std::get<1>(state_); }
  constexpr const E& error() const& { return std::get<1>(state_); }
  constexpr E&& error() && { return std::get<1>(std::move(state_)); }
  template <class U>
  constexpr T value_or(U&& other) const& {
    return has_value() ? **this : static_cast<T>(std::forward<U>(other));
  }

 private:
  // Construction goes through `in_place_index`, so the value and the error stay apart even when
  // `T` and `E` are the same type.
  std::variant<T, E> state_;
};

template <class E>
class expected<void, E> {
 public:
  using value_type = void;
  using error_type = E;
  // With no error stored, a default-constructed `expected<void, E>` is a success.
  constexpr expected() = default;
  template <class G>
  constexpr expected(const unexpected<G>& u) : error_(u.error()) {}
  template <class G>
  constexpr expected(unexpected<G>&& u) : error_(std::move(u).error()) {}

  constexpr bool has_value() const { return !error_.has_value(); }
  constexpr explicit operator bool() const { return has_value(); }
  constexpr E& error() & { return *error_; }
  constexpr const E& error() const& { return *error_; }
  constexpr E&& error() && { return std::move(*error_); }

 private:
  std::optional<E> error_;
};

}  // namespace std
#endif
