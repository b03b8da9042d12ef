/*
 * Both signals are ignored, so such writes fail with errors instead.
 */
#include <signal.h>

#include "process/signals.h"

void setUpSignals() {
  signal(SIGPIPE, SIG_IGN);
  signal(SIGXFSZ, SIG_IGN);
}
