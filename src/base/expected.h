#pragma once

// A value, or the failure that kept it from being made: how a step that
// produces something reports, instead of an out-parameter beside a status.
// The failure is a Status, or a library's own status type (one with ok()),
// where that library speaks its own words.

#include <cassert>
#include <optional>
#include <utility>

#include "base/status.h"

template <typename T, typename Failure = Status>
class [[nodiscard]] Expected {
 public:
  Expected(T value) : value_(std::move(value)), status_(Failure::success()) {}
  Expected(Failure failure) : status_(std::move(failure)) {
    assert(!status_.ok() && "an Expected holds a value or a failure, never a success");
  }
  // A success holds no value: `return Status::success();` from a step that
  // makes something is a mistake the compiler is to catch.
  Expected(StatusSuccess) = delete;

  bool ok() const { return value_.has_value(); }
  const Failure& status() const { return status_; }

  // Only when ok().
  T& operator*() { return *value_; }
  const T& operator*() const { return *value_; }
  T* operator->() { return &*value_; }
  const T* operator->() const { return &*value_; }

 private:
  std::optional<T> value_;
  Failure status_;
};
