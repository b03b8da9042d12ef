#pragma once

// The process-wide handling of signals (Ctrl-C on Windows), set once by
// the program as it starts, before anything else can be interrupted:
// interrupts and termination signals remove the scratch file of a run
// before it ends (page/interrupt_cleanup.h), and on POSIX systems a closed
// pipe (SIGPIPE) and a file-size limit (SIGXFSZ) come back as error values
// that the run can report, instead of killing it.
void setUpSignals();
