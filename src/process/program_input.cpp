/*
 * For "-" standard input is read; any other path is opened, read whole and closed, even when
 * reading fails.
 */
#include "process/program_input.h"

#include "base/file_io.h"

Expected<std::string> readProgramInput(const std::string& path) {
  if (path == "-") return readStandardInput();
  Expected<NativeFile> file = openForReading(path);
  if (!file.ok()) return file.status();
  Expected<std::string> text = readToEnd(*file, path);
  closeFile(*file);
  return text;
}
