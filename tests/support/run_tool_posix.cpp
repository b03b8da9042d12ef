/*
 * Starts the tool with fork and execv, with standard output and error on pipes and input on
 * /dev/null. It then reads both pipes with poll until each hits end of file, and only then reaps
 * the child. A ToolProcess never waited is killed and reaped by its destructor.
 */
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>

#include "support/run_tool.h"

namespace {

void drain(int outFd, int errFd, std::string& out, std::string& err) {
  pollfd polls[2] = {{outFd, POLLIN, 0}, {errFd, POLLIN, 0}};
  // poll ignores negative descriptors, so a pipe already closed (outputReaderGone) starts out
  // counted as done.
  int open = (outFd >= 0) + (errFd >= 0);
  char buffer[65536];
  while (open > 0) {
    if (poll(polls, 2, -1) < 0) {
      continue;
    }
    for (int i = 0; i < 2; ++i) {
      if (polls[i].fd < 0 || polls[i].revents == 0) {
        continue;
      }
      const ssize_t got = read(polls[i].fd, buffer, sizeof buffer);
      if (got > 0) {
        (i == 0 ? out : err).append(buffer, static_cast<std::size_t>(got));
      } else {
        close(polls[i].fd);
        polls[i].fd = -1;
        --open;
      }
    }
  }
}

}  // namespace

struct ToolProcess::Child {
  pid_t pid = -1;
  int outPipe = -1;  // -1 once closed
  int errPipe = -1;
};

ToolProcess::ToolProcess(const std::filesystem::path& folder, const std::vector<std::string>& args,
                         const RunOptions& options) {
  int outPipe[2];
  int errPipe[2];
  if (pipe2(outPipe, O_CLOEXEC) != 0 || pipe2(errPipe, O_CLOEXEC) != 0) {
    throw std::runtime_error("pipe failed");
  }
  std::string program = options.program.empty() ? ADDCURSOR_EXE : options.program;
  std::vector<std::string> copies(args);
  // Everything the child uses is built before fork, so between fork and exec the child only makes
  // system calls.
  std::vector<char*> argv{program.data()};
  for (auto& arg : copies) {
    argv.push_back(arg.data());
  }
  argv.push_back(nullptr);
  const std::string where = folder.string();

  child_ = std::make_unique<Child>();
  child_->pid = fork();
  if (child_->pid == 0) {
    // O_CLOEXEC keeps the original pipe ends from surviving exec, while dup2 gives 1 and 2 copies
    // without that flag.
    dup2(outPipe[1], 1);
    dup2(errPipe[1], 2);
    const int devNull = open("/dev/null", O_RDONLY);
    dup2(devNull, 0);
    if (chdir(where.c_str()) != 0) {
      // 126 and 127 follow the shell's codes for a command that could not run, and come back as
      // exitStatus.
      _exit(126);
    }
    if (options.inChild) {
      options.inChild();
    }
    execv(argv[0], argv.data());
    _exit(127);
  }
  if (child_->pid < 0) {
    // A pid of -1 must never reach kill(), which would signal every process.
    throw std::runtime_error("fork failed");
  }
  close(outPipe[1]);
  close(errPipe[1]);
  if (options.outputReaderGone) {
    close(outPipe[0]);
    outPipe[0] = -1;
  }
  child_->outPipe = outPipe[0];
  child_->errPipe = errPipe[0];
}

ToolProcess::~ToolProcess() {
  if (!waited_) {
    sendSignal(SIGKILL);
    wait();
  }
}

pid_t ToolProcess::pid() const {
  return child_->pid;
}

void ToolProcess::sendSignal(int signalNumber) const {
  kill(child_->pid, signalNumber);
}

ToolRun ToolProcess::wait() {
  ToolRun run;
  // Draining comes before waitpid, since a child that filled a pipe would otherwise block writing
  // and never exit.
  drain(child_->outPipe, child_->errPipe, run.out, run.err);
  int status = 0;
  waitpid(child_->pid, &status, 0);
  waited_ = true;
  if (WIFEXITED(status)) {
    run.exitStatus = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    run.signal = WTERMSIG(status);
  }
  return run;
}
