#pragma once

// A value, or the failure that kept it from being made: how a step that
// produces something reports, instead of an out-parameter beside a Status.

#include <optional>
#include <utility>

#include "base/status.h"

template <typename T>
class [[nodiscard]] Expected {
 public:
  Expected(T value) : value_(std::move(value)) {}
  // failure must not be ok.
  Expected(Status failure) : status_(std::move(failure)) {}

  bool ok() const { return value_.has_value(); }
  const Status& status() const { return status_; }

  // Only when ok().
  T& operator*() { return *value_; }
  const T& operator*() const { return *value_; }
  T* operator->() { return &*value_; }
  const T* operator->() const { return &*value_; }

 private:
  std::optional<T> value_;
  Status status_;
};
