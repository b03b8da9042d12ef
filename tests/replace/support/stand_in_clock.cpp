/*
 * While a StandInClock lives, the library's stat calls are wrapped so that modification and change
 * times lose their nanoseconds. Under stopped, their seconds are also set to one fixed second. The
 * destructor puts the saved table back.
 */
#include "support/stand_in_clock.h"

#include <sys/stat.h>

#include <ctime>

namespace {

const SystemCalls* gSaved = nullptr;
StandInClock::Kind gKind = StandInClock::wholeSeconds;

// Any second will do for a stopped clock; this one is in the past.
constexpr time_t kStoppedAt = 1'000'000'000;

void round(struct timespec* time) {
  if (gKind == StandInClock::stopped) time->tv_sec = kStoppedAt;
  time->tv_nsec = 0;
}

int fstatStandIn(int fd, struct stat* info) {
  // Calls through the table saved at construction, so a seam installed before the clock still
  // counts the call and can fail it.
  const int result = gSaved->fstat(fd, info);
  round(&info->st_mtim);
  round(&info->st_ctim);
  return result;
}

int fstatatStandIn(int folder, const char* name, struct stat* info, int flags) {
  const int result = gSaved->fstatat(folder, name, info, flags);
  round(&info->st_mtim);
  round(&info->st_ctim);
  return result;
}

#if ADDCURSOR_LINUX_CALLS
void round(struct statx_timestamp* time) {
  if (gKind == StandInClock::stopped) time->tv_sec = kStoppedAt;
  time->tv_nsec = 0;
}

int statxStandIn(int folder, const char* name, int flags, unsigned mask, struct statx* info) {
  const int result = gSaved->statx(folder, name, flags, mask, info);
  round(&info->stx_mtime);
  round(&info->stx_ctime);
  return result;
}
#endif

}  // namespace

StandInClock::StandInClock(Kind kind) : saved_(sys()) {
  gSaved = &saved_;
  gKind = kind;
  sys().fstat = fstatStandIn;
  sys().fstatat = fstatatStandIn;
#if ADDCURSOR_LINUX_CALLS
  sys().statx = statxStandIn;
#endif
}

StandInClock::~StandInClock() {
  sys() = saved_;
}
