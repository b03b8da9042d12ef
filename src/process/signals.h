#pragma once

// The process-wide handling of signals (Ctrl-C on Windows), set once by
// the program as it starts: on POSIX systems a closed pipe (SIGPIPE) and a
// file-size limit (SIGXFSZ) come back as error values that the run can
// report, instead of killing it. A replacement installs its own cleanup of
// its scratch file on top (replace/interrupt_cleanup.h); on Windows that
// Ctrl-C handler is the program's one, installed by the entry point.
void setUpSignals();
