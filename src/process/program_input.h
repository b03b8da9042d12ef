#pragma once

// What a run is given to read besides its arguments (a list of entries):
// a file named on its command line, or standard input for "-". Read whole
// and as bytes on every platform: no text mode takes a CR or a Ctrl-Z, and
// no code page converts a character.

#include <string>

#include "base/expected.h"

// The bytes of the file that path names, or of standard input for "-".
// Fails with the system's reason, naming the file as given.
Expected<std::string> readProgramInput(const std::string& path);

// Standard input to its end; per platform. A console is read as Unicode
// and given as UTF-8.
Expected<std::string> readStandardInput();
