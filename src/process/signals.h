#pragma once

// The process-wide handling of signals (Ctrl-C on Windows), set once by
// the program as it starts: on POSIX systems a closed pipe (SIGPIPE) and a
// file-size limit (SIGXFSZ) come back as error values that the run can
// report, instead of killing it; on Windows Ctrl-C ends the run with a
// failure status. A replacement installs its own cleanup of its scratch
// file on top (replace/interrupt_cleanup.h), once it has one.
void setUpSignals();
