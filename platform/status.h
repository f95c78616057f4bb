// A Status is the result of a table-layer operation: ok, or a kind (a
// missing file, a damaged one, a failed read or write, a refused argument)
// and an exact message. It is a value the caller owns; the layer raises no
// error through it, and the caller decides whether the status calls for the
// error box.
#pragma once

#include <string>
#include <utility>

namespace platform {

class Status {
 public:
  enum class Code { kOk, kNotFound, kCorruption, kIOError, kInvalidArgument };

  Status() = default;
  static Status OK() { return Status(); }
  static Status NotFound(std::string message = {}) {
    return Status(Code::kNotFound, std::move(message));
  }
  static Status Corruption(std::string message) {
    return Status(Code::kCorruption, std::move(message));
  }
  static Status IOError(std::string message) {
    return Status(Code::kIOError, std::move(message));
  }
  static Status InvalidArgument(std::string message) {
    return Status(Code::kInvalidArgument, std::move(message));
  }

  bool ok() const { return code_ == Code::kOk; }
  bool is_not_found() const { return code_ == Code::kNotFound; }
  bool is_corruption() const { return code_ == Code::kCorruption; }
  bool is_io_error() const { return code_ == Code::kIOError; }
  Code code() const { return code_; }
  // For a damaged file: "<path>: <what is wrong>", e.g.
  // "core.dbf: header length 40000 beyond the file of 1200 bytes".
  const std::string& message() const { return message_; }

 private:
  Status(Code code, std::string message)
      : code_(code), message_(std::move(message)) {}
  Code code_ = Code::kOk;
  std::string message_;
};

}  // namespace platform
