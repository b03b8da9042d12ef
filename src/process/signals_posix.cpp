#include <signal.h>

#include "page/interrupt_cleanup.h"
#include "process/signals.h"

void setUpSignals() {
  signal(SIGPIPE, SIG_IGN);
  signal(SIGXFSZ, SIG_IGN);
  installInterruptCleanup();
}
