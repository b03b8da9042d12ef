#pragma once

// The tool run under strace, which can hold a run at a chosen system call,
// delay the call or make it fail (`-e inject`): the way a test reaches a
// moment inside a run from outside, the tool being a black box. strace and
// /proc are Linux's; a test skips where strace is missing.

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "support/run_tool.h"

inline const std::string kStrace = "/usr/bin/strace";

// Why strace cannot run the tool here, or nothing when it can.
std::optional<std::string> whyNoStrace();

// strace's options that tamper with calls as injection says (`-e
// inject=INJECTION`), for a run whose trace nobody reads: strace prints
// nothing of its own, so the run's standard error is the tool's alone.
std::vector<std::string> injecting(const std::string& injection);

// A running strace and the tool it traces. The tool is killed, and strace
// waited for, when the run is destroyed without wait().
class TracedRun {
 public:
  TracedRun(const std::filesystem::path& folder, const std::vector<std::string>& straceOptions,
            const std::vector<std::string>& fields = plainArgs(), const RunOptions& options = {});
  ~TracedRun();
  TracedRun(const TracedRun&) = delete;
  TracedRun& operator=(const TracedRun&) = delete;

  // The traced tool, once strace has started it; 0 when strace ends first
  // or 20 s pass. It is found by name, as strace may fork children of its
  // own to probe the system.
  pid_t tool() const;
  // Waits until strace's log (its `-o` file) shows the tool stopped by
  // SIGSTOP (`-e inject=...:signal=SIGSTOP`); false when strace ends first
  // or the time passes.
  bool awaitHeld(const std::filesystem::path& log, std::chrono::seconds within) const;
  // The same for the n-th time the tool is held: at each hold, calls
  // atHold with the hold's number (from 1), then, before the n-th, lets
  // the tool go on.
  bool awaitHeld(const std::filesystem::path& log, std::chrono::seconds within, int n,
                 const std::function<void(int)>& atHold) const;
  // Waits until strace's log shows text, as many times as asked: a call's
  // line starts at its entry, so a call held on entry (`delay_enter`) is
  // shown while it is held.
  bool awaitTraced(const std::filesystem::path& log, const std::string& text,
                   std::chrono::seconds within, std::size_t times = 1) const;
  // Kills the tool at once, wherever strace holds it; nothing it would do
  // next happens.
  void killTool() const;
  // strace's end: strace ends by the signal that ended the tool, or exits
  // with its status.
  ToolRun wait();

 private:
  pid_t toolNow() const;

  ToolProcess strace_;
  bool waited_ = false;  // strace's pid may since name another process
};

// Runs the tool under strace and waits for both.
ToolRun runTraced(const std::filesystem::path& folder,
                  const std::vector<std::string>& straceOptions,
                  const std::vector<std::string>& fields = plainArgs(),
                  const RunOptions& options = {});

// Which call of the given system call a run of the tool in folder makes
// first with `containing` in its traced line, counted from 1 as strace's
// `when=` counts them; 0 if none has. Counted on a run of its own, since
// the dynamic loader of some builds makes such calls first; the run does
// its work in folder.
int callNumber(const std::filesystem::path& folder, const std::string& call,
               const std::string& containing, const RunOptions& options = {});

// Whether a process, ours or another's, has ended: it is gone, or has
// ended and waits to be collected.
bool hasEnded(pid_t pid);
