#pragma once

// The one way the replacement waits for something to pass: another
// holder's lock, a rename Windows refuses while another program holds the
// file, a file that keeps changing. Pauses grow from the first to the
// longest, and the waiting ends at a deadline; each pause is cut short so
// that it never ends past the deadline.

#include <algorithm>
#include <chrono>
#include <thread>

class Backoff {
 public:
  using Clock = std::chrono::steady_clock;
  struct Pauses {
    std::chrono::milliseconds first;
    std::chrono::milliseconds longest;
  };

  Backoff(Pauses pauses, Clock::time_point deadline)
      : next_(pauses.first), pauses_(pauses), deadline_(deadline) {}
  Backoff(Pauses pauses, std::chrono::milliseconds patience)
      : Backoff(pauses, Clock::now() + patience) {}

  // Pauses once and says true, or says false without pausing once the
  // deadline has passed.
  bool pause() {
    const Clock::time_point now = Clock::now();
    if (now >= deadline_) return false;
    std::this_thread::sleep_for(std::min<Clock::duration>(next_, deadline_ - now));
    next_ = std::min(next_ * 2, pauses_.longest);
    return true;
  }

  bool expired() const { return Clock::now() >= deadline_; }

 private:
  std::chrono::milliseconds next_;
  Pauses pauses_;
  Clock::time_point deadline_;
};
