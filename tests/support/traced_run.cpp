/*
 * Runs the tool under strace: TracedRun holds a ToolProcess whose program is strace, and the tool
 * is strace's child. The tool's pid comes from /proc, from the children of strace's main thread
 * matched by command name, so a test can signal the tool itself. The wait helpers poll strace's
 * log and stop at a deadline or once strace has ended, zombie included.
 */
#include "support/traced_run.h"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <thread>

#include "support/files.h"

namespace {

RunOptions straceRuns(RunOptions options) {
  options.program = kStrace;
  // The caller's inChild then runs before strace is executed, not before the tool.
  return options;
}

}  // namespace

std::optional<std::string> whyNoStrace() {
  if (access(kStrace.c_str(), X_OK) != 0) return "strace is not installed";
  return std::nullopt;
}

std::vector<std::string> injecting(const std::string& injection) {
  return {"-qq", "-o", "/dev/null", "-e", "inject=" + injection};
}

TracedRun::TracedRun(const std::filesystem::path& folder,
                     const std::vector<std::string>& straceOptions,
                     const std::vector<std::string>& fields, const RunOptions& options)
    : strace_(folder, underStrace(straceOptions, fields), straceRuns(options)) {}

TracedRun::~TracedRun() {
  // Only the tool is killed here. strace_ is destroyed after this body and, never waited, is
  // killed and reaped by its own destructor.
  if (!waited_) killTool();
}

pid_t TracedRun::toolNow() const {
  if (waited_) return 0;
  const std::string task = "/proc/" + std::to_string(strace_.pid()) + "/task/" +
                           std::to_string(strace_.pid()) + "/children";
  std::ifstream children(task);
  const std::string name = std::filesystem::path(ADDCURSOR_EXE).filename().string();
  for (pid_t child = 0; children >> child;) {
    std::ifstream comm("/proc/" + std::to_string(child) + "/comm");
    std::string childName;
    if (comm >> childName && childName == name) return child;
  }
  return 0;
}

pid_t TracedRun::tool() const {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (std::chrono::steady_clock::now() < deadline && !hasEnded(strace_.pid())) {
    if (const pid_t found = toolNow(); found != 0) return found;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return 0;
}

bool TracedRun::awaitHeld(const std::filesystem::path& log, std::chrono::seconds within) const {
  return awaitHeld(log, within, 1, {});
}

bool TracedRun::awaitHeld(const std::filesystem::path& log, std::chrono::seconds within, int n,
                          const std::function<void(int)>& atHold) const {
  const std::string held = "--- stopped by SIGSTOP ---";
  const auto deadline = std::chrono::steady_clock::now() + within;
  int letGo = 0;
  while (std::chrono::steady_clock::now() < deadline && !hasEnded(strace_.pid())) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    const std::string trace = readIfThere(log);
    int holds = 0;
    for (std::size_t at = trace.find(held); at != std::string::npos;
         at = trace.find(held, at + 1)) {
      ++holds;
    }
    // Each new SIGSTOP hold in the log is reported, and every hold before the n-th is resumed with
    // SIGCONT. For n 2: the first gives atHold(1) and SIGCONT, the second atHold(2) and true, with
    // the tool left stopped. Holds that show up in one poll are reported once.
    if (holds > letGo && atHold) atHold(std::min(holds, n));
    if (holds >= n) return true;
    if (holds > letGo) {
      if (const pid_t found = toolNow(); found != 0) kill(found, SIGCONT);
      letGo = holds;
    }
  }
  return false;
}

bool TracedRun::awaitTraced(const std::filesystem::path& log, const std::string& text,
                            std::chrono::seconds within, std::size_t times) const {
  const auto deadline = std::chrono::steady_clock::now() + within;
  while (std::chrono::steady_clock::now() < deadline && !hasEnded(strace_.pid())) {
    if (countOccurrences(readIfThere(log), text) >= times) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  // One last look catches text logged just before strace ended or the deadline passed.
  return countOccurrences(readIfThere(log), text) >= times;
}

void TracedRun::killTool() const {
  if (const pid_t found = toolNow(); found != 0) kill(found, SIGKILL);
}

ToolRun TracedRun::wait() {
  ToolRun run = strace_.wait();
  waited_ = true;
  return run;
}

ToolRun runTraced(const std::filesystem::path& folder,
                  const std::vector<std::string>& straceOptions,
                  const std::vector<std::string>& fields, const RunOptions& options) {
  return TracedRun(folder, straceOptions, fields, options).wait();
}

int callNumber(const std::filesystem::path& folder, const std::string& call,
               const std::string& containing, const RunOptions& options) {
  const TempDir logs;
  const std::filesystem::path log = logs / "calls.log";
  runTraced(folder, {"-qq", "-o", log.string(), "-e", "trace=" + call}, plainArgs(), options);
  std::ifstream lines(log);
  int number = 0;
  for (std::string line; std::getline(lines, line);) {
    // Gives the 1-based number of the first traced call whose line contains the text, or 0. If the
    // third openat names the page, the answer is 3.
    if (!line.starts_with(call + "(")) continue;
    ++number;
    if (line.find(containing) != std::string::npos) return number;
  }
  return 0;
}

bool hasEnded(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string fields;
  std::getline(stat, fields);
  // The name in parentheses may contain ')', so the state is read after the last one. A missing
  // process gives an empty line and counts as ended, as does a zombie such as "1234 (strace) Z
  // ...".
  const std::size_t nameEnd = fields.rfind(')');
  return nameEnd == std::string::npos || fields.compare(nameEnd, 3, ") Z") == 0;
}
