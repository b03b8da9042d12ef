#pragma once

#include "replace/system_calls.h"

// While it lives, the times the library is given are rounded down to their
// second (a clock that steps in whole seconds: FAT, HFS+, ext4 with small
// inodes), or all one second (a change within that second, wherever it
// falls, leaves every time as it was).
class StandInClock {
 public:
  enum Kind { wholeSeconds, stopped };
  explicit StandInClock(Kind kind);
  ~StandInClock();
  StandInClock(const StandInClock&) = delete;
  StandInClock& operator=(const StandInClock&) = delete;

 private:
  SystemCalls saved_;
};
