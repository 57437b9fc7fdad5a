#pragma once
// The error-as-value vocabulary shared by every library of the project: a failure carries one
// message that reads "action object: reason", the way a user will see it.

#include <cerrno>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

namespace base {

/// A failure from input, a file or the system, with a message ready to show.
struct Error {
  std::string message;
};

/// The system's description of an errno value in lower case ("permission denied").
inline std::string errnoText(int err) {
  std::string text = std::strerror(err);
  if (!text.empty() && text[0] >= 'A' && text[0] <= 'Z') text[0] = static_cast<char>(text[0] + 32);
  return text;
}

/// "action object: reason", for example "mkdir /home/x/.mirth-lantern: permission denied".
inline Error sysError(std::string_view action, std::string_view object, int err) {
  std::string message(action);
  message += ' ';
  message += object;
  message += ": ";
  message += errnoText(err);
  return Error{std::move(message)};
}

/// A value or an Error; never throws on access misuse in release builds, so check ok() first.
template <class T>
class [[nodiscard]] Result {
 public:
  Result(T value) : state_(std::move(value)) {}      // NOLINT(google-explicit-constructor)
  Result(Error error) : state_(std::move(error)) {}  // NOLINT(google-explicit-constructor)

  bool ok() const { return state_.index() == 0; }
  explicit operator bool() const { return ok(); }
  T& value() { return std::get<0>(state_); }
  const T& value() const { return std::get<0>(state_); }
  T& operator*() { return value(); }
  const T& operator*() const { return value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  const Error& error() const { return std::get<1>(state_); }

 private:
  std::variant<T, Error> state_;
};

/// Success without a value, or an Error.
template <>
class [[nodiscard]] Result<void> {
 public:
  Result() = default;
  Result(Error error) : error_(std::move(error)), failed_(true) {}  // NOLINT

  bool ok() const { return !failed_; }
  explicit operator bool() const { return ok(); }
  const Error& error() const { return error_; }

 private:
  Error error_;
  bool failed_ = false;
};

/// Runs a system call again while it fails with EINTR; returns its last result.
template <class Call>
auto retryOnEintr(Call call) {
  decltype(call()) result;
  do {
    result = call();
  } while (result == -1 && errno == EINTR);
  return result;
}

}  // namespace base
