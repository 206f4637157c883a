// The one way a fallible operation answers: its value, or the Failure that
// says why not (a parser whose caller needs more, such as the place of a
// mistake, names an error of its own). It lives on the lowest floor, so
// that every floor may answer with it. It keeps std::expected's names
// (has_value, value, error, *, ->), so that a move to C++23 is a rename;
// Debian 12 packages no such library for C++20.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <variant>

namespace talav {

// Why an operation failed: the message, in the words shown to whoever reads
// it, and where the caller needs a number, that number: the exit status the
// run ends with, or the fatal stop's error code.
struct Failure {
  std::string message;
  int code = 0;
};

template <typename T, typename E = Failure>
class [[nodiscard]] Result {
 public:
  Result(T value) : outcome_(std::in_place_index<0>, std::move(value)) {}
  Result(E error) : outcome_(std::in_place_index<1>, std::move(error)) {}

  bool has_value() const { return outcome_.index() == 0; }
  explicit operator bool() const { return has_value(); }

  T& value() { return std::get<0>(outcome_); }
  const T& value() const { return std::get<0>(outcome_); }
  T& operator*() { return value(); }
  const T& operator*() const { return value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }

  const E& error() const { return std::get<1>(outcome_); }

 private:
  std::variant<T, E> outcome_;
};

// An operation with nothing to give back but whether it went well.
template <typename E>
class [[nodiscard]] Result<void, E> {
 public:
  Result() = default;
  Result(E error) : error_(std::move(error)) {}

  bool has_value() const { return !error_.has_value(); }
  explicit operator bool() const { return has_value(); }

  const E& error() const { return *error_; }

 private:
  std::optional<E> error_;
};

}  // namespace talav
