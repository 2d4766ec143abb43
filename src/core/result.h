#pragma once
// Errors are values: a Result holds either the value or the error text a command answers with.
// Next to its text an error carries a kind, so callers that must tell errors apart never read the text.
#include <optional>
#include <string>
#include <utility>
#include <variant>

namespace core {

enum class ErrorKind {
  Other,            // any failure no caller needs to tell apart
  Cancelled,        // the run was stopped by its cancel token
  Locked,           // another program holds a database locked
  NotFound,         // the file, folder or data folder is not there
  InvalidArgument,  // the caller's input is refused before any work
  Io,               // the system refused a file operation
};

struct Error {
  std::string text;
  ErrorKind kind = ErrorKind::Other;
};

inline Error error(std::string text) { return Error{std::move(text)}; }
inline Error error(ErrorKind kind, std::string text) { return Error{std::move(text), kind}; }

template <class T>
class [[nodiscard]] Result {
 public:
  Result(T value) : v_(std::in_place_index<0>, std::move(value)) {}
  Result(Error e) : v_(std::in_place_index<1>, std::move(e)) {}

  bool ok() const { return v_.index() == 0; }
  explicit operator bool() const { return ok(); }

  T& value() & { return std::get<0>(v_); }
  const T& value() const& { return std::get<0>(v_); }
  T&& value() && { return std::get<0>(std::move(v_)); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }

  const std::string& error() const { return std::get<1>(v_).text; }
  ErrorKind kind() const { return std::get<1>(v_).kind; }
  Error take_error() const { return std::get<1>(v_); }

 private:
  std::variant<T, Error> v_;
};

// Result of an operation that yields nothing but can fail.
class [[nodiscard]] Status {
 public:
  Status() = default;
  Status(Error e) : err_(std::move(e)) {}
  static Status success() { return Status(); }

  bool ok() const { return !err_; }
  explicit operator bool() const { return ok(); }
  const std::string& error() const { return err_->text; }
  ErrorKind kind() const { return err_->kind; }
  Error take_error() const { return *err_; }

 private:
  std::optional<Error> err_;
};

}  // namespace core
