// Interrupt cleanup with POSIX signals: the handler unlinks the armed
// scratch file relative to its folder's descriptor, restores the default
// action and raises the signal again.

#include <limits.h>
#include <signal.h>
#include <unistd.h>

#include <cstring>
#include <iterator>

#include "page/interrupt_cleanup.h"

namespace {

// Signals that end the process and should not leave a scratch file behind.
// SIGPIPE is not among them: the program ignores it, so a closed pipe
// comes back as an error value.
constexpr int kCleanupSignals[] = {SIGHUP,  SIGINT,  SIGQUIT,   SIGTERM, SIGUSR1,
                                   SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF, SIGXCPU};
static_assert(std::size(kCleanupSignals) <= sizeof(unsigned) * CHAR_BIT);

// Read by the signal handler, so plain storage that needs no allocation.
char gArmedScratchName[NAME_MAX + 1];
volatile sig_atomic_t gArmedFolder = -1;

extern "C" void removeScratchAndDie(int signalNumber) {
  if (gArmedFolder >= 0) {
    unlinkat(gArmedFolder, gArmedScratchName, 0);
  }
  // SA_RESETHAND restored the default action; the signal is delivered again
  // as soon as the handler returns and ends the process as it would have.
  raise(signalNumber);
}

sigset_t cleanupSignals() {
  sigset_t set;
  sigemptyset(&set);
  for (const int signalNumber : kCleanupSignals) sigaddset(&set, signalNumber);
  return set;
}

}  // namespace

void installInterruptCleanup() {
  for (const int signalNumber : kCleanupSignals) {
    struct sigaction previous {};
    sigaction(signalNumber, nullptr, &previous);
    if (previous.sa_handler == SIG_IGN) {
      continue;  // the caller asked for this signal to be ignored
    }
    struct sigaction action {};
    action.sa_handler = removeScratchAndDie;
    action.sa_flags = SA_RESETHAND;
    sigemptyset(&action.sa_mask);
    sigaction(signalNumber, &action, nullptr);
  }
}

InterruptHold::InterruptHold() {
  const sigset_t blocked = cleanupSignals();
  sigset_t before;
  sigprocmask(SIG_BLOCK, &blocked, &before);
  for (std::size_t i = 0; i < std::size(kCleanupSignals); ++i) {
    if (sigismember(&before, kCleanupSignals[i]) == 1) previous_ |= 1u << i;
  }
}

// Unblocks only what the hold blocked.
InterruptHold::~InterruptHold() {
  if (forGood_) return;
  sigset_t unblock;
  sigemptyset(&unblock);
  for (std::size_t i = 0; i < std::size(kCleanupSignals); ++i) {
    if ((previous_ & (1u << i)) == 0) sigaddset(&unblock, kCleanupSignals[i]);
  }
  sigprocmask(SIG_UNBLOCK, &unblock, nullptr);
}

void armCleanup(NativeFile folder, const std::string& name, NativeFile) {
  std::memcpy(gArmedScratchName, name.c_str(), name.size() + 1);
  gArmedFolder = folder;
}

void disarmCleanup() {
  gArmedFolder = -1;
}
