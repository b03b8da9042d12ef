#pragma once

#include <string>
#include <utility>

class StatusSuccess;

// The outcome of an operation. A failure carries a message that names what
// was refused: the file and the operating system's reason, or the field and
// what is wrong with it. It travels up to the entry point, which is the one
// place that prints it and picks the exit status from its code.
// [[nodiscard]]: a failure that nobody looks at is a page left in an
// unknown state.
class [[nodiscard]] Status {
 public:
  // What became of the file an operation works on; the entry point turns
  // each into the run's exit status and what it says.
  enum class Code {
    ok,
    refused,      // the command line or an input was refused: nothing was touched
    notOpened,    // the file could not be opened: nothing was touched
    failed,       // any later failure: the file is as it was
    changed,      // another program changed the file while it was read: read it again
    nothingToDo,  // the file holds nothing to act on: it was left as it was
    notDurable,   // the file was replaced, but the change may not survive a power cut
  };

  // What a step that went well returns. Of a type of its own, so that no
  // Expected can be made from it (expected.h).
  static StatusSuccess success();
  static Status failure(Code code, std::string message) { return Status(code, std::move(message)); }

  bool ok() const { return code_ == Code::ok; }
  Code code() const { return code_; }
  const std::string& message() const { return message_; }

 protected:
  // Only through success(): a Status written without a thought is no
  // outcome at all.
  Status() = default;

 private:
  Status(Code code, std::string message) : code_(code), message_(std::move(message)) {}

  Code code_ = Code::ok;
  std::string message_;
};

class [[nodiscard]] StatusSuccess : public Status {
 public:
  StatusSuccess() = default;
};

inline StatusSuccess Status::success() {
  return {};
}
