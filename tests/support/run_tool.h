#pragma once

#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

struct ToolRun {
  int exitStatus = -1;  // -1 when ended by a signal
  int signal = 0;       // the signal that ended it, or 0
  std::string out;
  std::string err;
};

struct RunOptions {
  // Runs in the child just before exec (resource limits, signal state,
  // credentials). Must only make async-signal-safe calls.
  std::function<void()> inChild;
  // The binary to run; the freshly built addcursor unless set.
  std::string program;
  // Standard output is a pipe whose reading end is closed at once, as when
  // the reader of a pipeline has gone.
  bool outputReaderGone = false;
};

// A running addcursor process whose output is collected when it is waited for.
class ToolProcess {
 public:
  ToolProcess(const std::filesystem::path& folder, const std::vector<std::string>& args,
              const RunOptions& options = {});
  ~ToolProcess();
  ToolProcess(const ToolProcess&) = delete;
  ToolProcess& operator=(const ToolProcess&) = delete;

  pid_t pid() const;
  void sendSignal(int signalNumber) const;
  ToolRun wait();

 private:
  // What a running child is differs by platform (descriptors and a pid, or
  // HANDLEs); each platform's run_tool file defines it.
  struct Child;
  std::unique_ptr<Child> child_;
  bool waited_ = false;
};

// Runs the addcursor binary with the given arguments in folder and waits.
ToolRun runTool(const std::filesystem::path& folder, const std::vector<std::string>& args,
                const RunOptions& options = {});

// The arguments that make strace run the tool with these options and
// fields. LeakSanitizer cannot run under ptrace, so it is turned off there;
// every other test of the sanitizer build still checks for leaks.
std::vector<std::string> underStrace(std::vector<std::string> straceOptions,
                                     const std::vector<std::string>& fields);

// The arguments that make bash run the tool with these fields, its
// standard output piped into a reader that takes one byte and leaves
// (`addcursor ... | head -c 1`); bash exits with the tool's status.
std::vector<std::string> intoReaderThatLeaves(const std::vector<std::string>& fields);

// The six fields of an ordinary plain entry, for tests that need any.
std::vector<std::string> plainArgs(const std::string& name = "Arrow");
