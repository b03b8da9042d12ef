#pragma once

// Makes the standard streams safe to use before anything else runs: a
// closed standard input, output or error is opened on the null device, so
// no file of the run can take its place and receive the console output;
// and (on POSIX) a closed pipe comes back as a write error instead of
// SIGPIPE, so the run can report it and leave the page as it was.
void secureStandardStreams();
