/*
 * On POSIX, standard input is read as raw bytes from its descriptor.
 */
#include <unistd.h>

#include "base/file_io.h"
#include "process/program_input.h"

Expected<std::string> readStandardInput() {
  return readToEnd(STDIN_FILENO, "standard input");
}
