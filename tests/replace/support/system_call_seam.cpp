#include "support/system_call_seam.h"

#include <algorithm>
#include <cassert>
#include <cerrno>
#include <filesystem>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <vector>

#include "replace/system_calls.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

namespace {

SystemCallSeam* gSeam = nullptr;

// The stand-ins' errors travel where the library reads them.
void setError(int error) {
#ifdef _WIN32
  SetLastError(static_cast<DWORD>(error));
#else
  errno = error;
#endif
}

int currentError() {
#ifdef _WIN32
  return static_cast<int>(GetLastError());
#else
  return errno;
#endif
}

// A close that fails has still let go of the descriptor (Linux, and
// Windows' CloseHandle): a failure that kept it open would be no failure
// the system can give.
bool releasesEvenWhenFailing(std::string_view call) {
  return call == "close" || call == "closedir" || call == "CloseHandle" || call == "FindClose";
}

// The handles a run holds, as the system would close them when the run's
// process ends (Windows; POSIX descriptors are found in /proc).
std::vector<void*> gHandles;

// On Windows, records each valid handle from CreateFileW or CreateMutexExW and drops the one a
// successful CloseHandle names, so after a crash the destructor can close what the run still held.
// Elsewhere it does nothing.
template <typename Result, typename Arguments>
void track([[maybe_unused]] std::string_view call, [[maybe_unused]] const Result& made,
           [[maybe_unused]] const Arguments& arguments) {
#ifdef _WIN32
  if constexpr (std::is_same_v<Result, HANDLE>) {
    if ((call == "CreateFileW" || call == "CreateMutexExW") && made != INVALID_HANDLE_VALUE &&
        made != nullptr) {
      gHandles.push_back(made);
    }
  }
  // Only a call with a single HANDLE argument can be a CloseHandle; the argument's type is checked
  // at compile time so other calls compile without it.
  if constexpr (std::tuple_size_v<Arguments> == 1) {
    using First = std::decay_t<std::tuple_element_t<0, Arguments>>;
    if constexpr (std::is_same_v<First, HANDLE>) {
      if (call == "CloseHandle" && made) std::erase(gHandles, std::get<0>(arguments));
    }
  }
#endif
}

// One stand-in per entry, from the library's own list of calls.
#define ADDCURSOR_STAND_IN(result, name, parameters, arguments, failure) \
  result name##StandIn parameters {                                      \
    if (const std::optional<int> failed = gSeam->enter(#name)) {         \
      if (releasesEvenWhenFailing(#name)) {                              \
        static_cast<void>(originalSystemCalls().name arguments);         \
      }                                                                  \
      const int error = *failed;                                         \
      static_cast<void>(error);                                          \
      gSeam->leave(#name);                                               \
      setError(error);                                                   \
      return failure;                                                    \
    }                                                                    \
    result made = originalSystemCalls().name arguments;                  \
    const int error = currentError();                                    \
    track(#name, made, std::forward_as_tuple arguments);                 \
    gSeam->leave(#name);                                                 \
    setError(error);                                                     \
    return made;                                                         \
  }
// For a call the seam fails, the real call is not made (close-like calls still are), and the
// entry's failure value is returned with the chosen error set. Otherwise the real call runs, and
// its error is read at once and set again last, so that track, leave and any after hook cannot
// replace it.
ADDCURSOR_SYSTEM_CALLS(ADDCURSOR_STAND_IN)
#undef ADDCURSOR_STAND_IN

// The process's open descriptors; none to reap on Windows.
std::vector<int> openDescriptors() {
  std::vector<int> open;
#ifndef _WIN32
  // Linux lists them; elsewhere the first thousand are asked for.
  std::error_code error;
  // /proc/self/fd lists this process's descriptors by number. The error code keeps a missing /proc
  // from throwing.
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", error)) {
    open.push_back(std::stoi(entry.path().filename().string()));
  }
  // An empty list is treated like an error, so the probe below runs instead.
  if (!error && !open.empty()) return open;
  open.clear();
  // fcntl with F_GETFD returns -1 for a descriptor that is not open, so each open one below 1024
  // is found.
  for (int fd = 0; fd < 1024; ++fd) {
    if (fcntl(fd, F_GETFD) != -1) open.push_back(fd);
  }
#endif
  return open;
}

void closeDescriptor([[maybe_unused]] int fd) {
#ifndef _WIN32
  close(fd);
#endif
}

}  // namespace

SystemCallSeam::SystemCallSeam() : openBefore_(openDescriptors()) {
  assert(gSeam == nullptr && "one seam at a time");
  gSeam = this;
#define ADDCURSOR_INSTALL(result, name, parameters, arguments, failure) sys().name = name##StandIn;
  ADDCURSOR_SYSTEM_CALLS(ADDCURSOR_INSTALL)
#undef ADDCURSOR_INSTALL
}

SystemCallSeam::~SystemCallSeam() {
  // The original table is restored before any cleanup, so the closes below are neither counted nor
  // failed by rules.
  sys() = originalSystemCalls();
  gSeam = nullptr;
  std::vector<void*> handles;
  handles.swap(gHandles);
  // Without a crash, the run is left to close what it opened. The handle list is still emptied, so
  // a later seam starts with none.
  if (!crashed_) return;
#ifdef _WIN32
  for (void* handle : handles) CloseHandle(handle);
#endif
  // Descriptors open now but absent from the snapshot belong to the dead run, and are closed as
  // the kernel would close them at a process's end.
  for (const int fd : openDescriptors()) {
    if (std::find(openBefore_.begin(), openBefore_.end(), fd) == openBefore_.end()) {
      closeDescriptor(fd);
    }
  }
}

// nth is relative to calls already made: with three open calls counted, fail("open", e, 2) fixes
// the rule at open's fifth call.
void SystemCallSeam::fail(std::string_view call, int error, int nth) {
  Rule rule(std::string(call), count(call) + nth);
  rule.error = error;
  rules_.push_back(std::move(rule));
}

void SystemCallSeam::failEvery(std::string_view call, int error) {
  // An nth of 0 matches every call of that name from now on.
  Rule rule(std::string(call), 0);
  rule.error = error;
  rules_.push_back(std::move(rule));
}

void SystemCallSeam::before(std::string_view call, std::function<void()> hook, int nth) {
  Rule rule(std::string(call), count(call) + nth);
  rule.before = std::move(hook);
  rules_.push_back(std::move(rule));
}

void SystemCallSeam::after(std::string_view call, std::function<void()> hook, int nth) {
  Rule rule(std::string(call), count(call) + nth);
  rule.after = std::move(hook);
  rules_.push_back(std::move(rule));
}

void SystemCallSeam::afterEach(std::string_view call, std::function<void()> hook) {
  Rule rule(std::string(call), 0);
  rule.after = std::move(hook);
  rules_.push_back(std::move(rule));
}

// Once this rule matches, crashed_ stays set for the seam's life, and enter fails every later
// call.
void SystemCallSeam::crashAt(std::string_view call, int nth) {
  Rule rule(std::string(call), count(call) + nth);
  rule.crash = true;
  rules_.push_back(std::move(rule));
}

int SystemCallSeam::count(std::string_view call) const {
  const auto found = counts_.find(call);
  return found == counts_.end() ? 0 : found->second;
}

// Counts and traces every call before deciding anything, so the trace and counts still include the
// calls made after a crash.
std::optional<int> SystemCallSeam::enter(const char* call) {
  const int number = ++counts_[call];
  trace_.emplace_back(call);
  // After a crash, every call fails with an I/O error before any rule or hook is looked at.
  if (crashed_) return ioError();
  // By index, copying what it runs: a hook may add rules.
  std::optional<int> failure;
  // The bound is fixed on entry, so a rule added by a hook applies only from the next call. Each
  // rule is copied because push_back may reallocate rules_ under a reference.
  for (std::size_t at = 0, rules = rules_.size(); at < rules; ++at) {
    const Rule rule = rules_[at];
    if (rule.call != call || (rule.nth != 0 && rule.nth != number)) continue;
    if (rule.crash) {
      crashed_ = true;
      return ioError();
    }
    // A rule runs a before hook, leaves its work to leave through an after hook, or else fails the
    // call. When several failing rules match, the last one added sets the error.
    if (rule.before) {
      rule.before();
    } else if (!rule.after) {
      failure = rule.error;
    }
  }
  return failure;
}

void SystemCallSeam::leave(const char* call) {
  // The count is read without incrementing it, so an nth rule matches the same call that enter
  // numbered. After hooks also run for calls the seam failed.
  const int number = counts_[call];
  for (std::size_t at = 0, rules = rules_.size(); at < rules; ++at) {
    const Rule rule = rules_[at];
    if (rule.call == call && rule.after && (rule.nth == 0 || rule.nth == number)) rule.after();
  }
}

// Gives the platform's generic I/O error, the one a crashed seam returns for every call.
int ioError() {
#ifdef _WIN32
  return ERROR_GEN_FAILURE;
#else
  return EIO;
#endif
}
