#include "process/signals.h"

// Windows has no SIGPIPE or SIGXFSZ: a broken pipe and a full disk are
// already error values. Ctrl-C has the replacement's handler, the
// program's only one, which the entry point installs as it starts.
void setUpSignals() {}
