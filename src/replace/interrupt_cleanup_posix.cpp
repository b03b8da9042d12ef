// Interrupt cleanup with POSIX signals: the handler unlinks the armed
// scratch file relative to its folder's descriptor, restores the default
// action and raises the signal again. It is installed for every signal
// whose default action ends the process, not a chosen few: a power-failure
// or real-time signal must not leave a scratch file either.

#include <limits.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cassert>
#include <cstring>
#include <iterator>

#include "replace/interrupt_cleanup.h"

namespace {

// The signals whose default action leaves the process running (or stops
// it, which leaves nothing behind), and the two no handler can catch.
constexpr int kNotEnding[] = {
    SIGCHLD, SIGCONT, SIGURG, SIGWINCH, SIGTSTP, SIGTTIN, SIGTTOU, SIGSTOP, SIGKILL,
#ifdef SIGINFO
    SIGINFO,  // the BSDs' Ctrl-T status request
#endif
};

int lastSignal() {
#ifdef SIGRTMAX
  return SIGRTMAX;
#else
  return NSIG - 1;
#endif
}

// Read by the signal handler, so plain storage that needs no allocation.
char gArmedScratchName[NAME_MAX + 1];
volatile sig_atomic_t gArmedFolder = -1;
// The signal mask before the outermost hold, how many holds are open, and
// whether the run holds every signal until it ends. One thread.
sigset_t gMaskBeforeHold;
int gHoldDepth = 0;
bool gHeldForGood = false;

extern "C" void removeScratchAndDie(int signalNumber) {
  if (gArmedFolder >= 0) {
    unlinkat(gArmedFolder, gArmedScratchName, 0);
  }
  // SA_RESETHAND restored the default action; the signal is delivered again
  // as soon as the handler returns and ends the process as it would have.
  raise(signalNumber);
}

// Only signals still at their default action are taken: one inherited as
// ignored stays ignored (SIGPIPE and SIGXFSZ, which the program ignores,
// among them), and one with a handler already (a sanitizer's) keeps it.
void installHandlers() {
  for (int signalNumber = 1; signalNumber <= lastSignal(); ++signalNumber) {
    struct sigaction previous {};
    if (std::find(std::begin(kNotEnding), std::end(kNotEnding), signalNumber) !=
            std::end(kNotEnding) ||
        sigaction(signalNumber, nullptr, &previous) != 0 || previous.sa_handler != SIG_DFL) {
      continue;
    }
    struct sigaction action {};
    action.sa_handler = removeScratchAndDie;
    action.sa_flags = SA_RESETHAND;
    sigfillset(&action.sa_mask);                // one cleanup at a time
    sigaction(signalNumber, &action, nullptr);  // fails for those the C library keeps
  }
}

}  // namespace

// Every signal that can be blocked: once the rename is done, whatever
// signal comes, the run ends with its own status.
InterruptHold::InterruptHold() {
  if (gHoldDepth++ > 0) return;
  sigset_t all;
  sigfillset(&all);
  sigprocmask(SIG_BLOCK, &all, &gMaskBeforeHold);
}

InterruptHold::~InterruptHold() {
  assert(gHoldDepth > 0 && "a hold ended that never began");
  if (--gHoldDepth > 0 || gHeldForGood) return;
  sigprocmask(SIG_SETMASK, &gMaskBeforeHold, nullptr);
}

void InterruptHold::forGood() {
  assert(gHoldDepth > 0 && "held for good outside a hold");
  gHeldForGood = true;
}

// Installed as the first file is armed: a signal ignored or handled by
// then keeps that.
void installInterruptHandler() {}

void armCleanup(NativeFile folder, const std::string& name, NativeFile) {
  static bool installed = false;
  if (!installed) installHandlers();
  installed = true;
  std::memcpy(gArmedScratchName, name.c_str(), name.size() + 1);
  gArmedFolder = folder;
}

void disarmCleanup() {
  gArmedFolder = -1;
}
