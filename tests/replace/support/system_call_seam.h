#pragma once

// The tests' hold on the replacement's system calls (replace/system_calls.h):
// while a SystemCallSeam lives, every entry of the table is a stand-in that
// counts the calls by name and, as the test asks, fails the n-th call of a
// name with an error without making it, runs a hook right before or right
// after it (another program's change between two calls), or, from a chosen
// call on, fails every call without making it: a crash, which leaves on
// disk exactly what a process killed there would leave. Its destructor
// puts the system's calls back and, after a crash, closes what the dead
// run left open, as the kernel does for a process that ends (POSIX; on
// Windows its handles stay). One at a time, on the test's thread.

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class SystemCallSeam {
 public:
  SystemCallSeam();
  ~SystemCallSeam();
  SystemCallSeam(const SystemCallSeam&) = delete;
  SystemCallSeam& operator=(const SystemCallSeam&) = delete;

  // The nth call of `call` from now on (1 is the next) fails with `error`.
  void fail(std::string_view call, int error, int nth = 1);
  // Every call of `call` from now on fails with `error`.
  void failEvery(std::string_view call, int error);
  // Runs `hook` right before, or right after, the nth call of `call`
  // (after it also where the seam failed it).
  void before(std::string_view call, std::function<void()> hook, int nth = 1);
  void after(std::string_view call, std::function<void()> hook, int nth = 1);
  // Runs `hook` right after every call of `call` from now on.
  void afterEach(std::string_view call, std::function<void()> hook);
  // From the nth call of `call` on, every call fails (EIO) without being
  // made, that one included: the process died right before it.
  void crashAt(std::string_view call, int nth = 1);
  bool crashed() const { return crashed_; }

  // How many times `call` was asked for since the seam began.
  int count(std::string_view call) const;
  // Every call asked for, in order, by name.
  const std::vector<std::string>& trace() const { return trace_; }

  // For the stand-ins: what to do with the call now asked for.
  std::optional<int> enter(const char* call);
  void leave(const char* call);

 private:
  struct Rule {
    Rule(std::string name, int number) : call(std::move(name)), nth(number) {}

    std::string call;
    int nth = 0;    // counted from the seam's start; 0: every one
    int error = 0;  // fail with it, where no hook
    bool crash = false;
    std::function<void()> before;
    std::function<void()> after;
  };
  std::vector<Rule> rules_;
  std::map<std::string, int, std::less<>> counts_;
  std::vector<std::string> trace_;
  bool crashed_ = false;
  std::vector<int> openBefore_;  // descriptors open as the seam began
};

// What the system calls an error of each kind, for the tests of both
// platforms: an I/O error, and a file that does not exist.
int ioError();
