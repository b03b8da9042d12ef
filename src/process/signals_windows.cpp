#include "page/interrupt_cleanup.h"
#include "process/signals.h"

// Windows has no SIGPIPE or SIGXFSZ: a broken pipe and a full disk are
// already error values.
void setUpSignals() {
  installInterruptCleanup();
}
