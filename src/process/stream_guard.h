#pragma once

// Makes the standard streams safe to use before anything else runs: a
// closed standard input, output or error is opened on the null device, so
// no file of the run can take its place and receive the console output.
// (A closed pipe is not this file's: setUpSignals() in signals.h makes it
// a write error instead of SIGPIPE.) Returns false when a closed stream
// that could take a file of the run's place, or that the run writes to,
// could not be given the null device.
bool secureStandardStreams();
