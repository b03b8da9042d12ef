/*
 * Moves a file's modification time an hour back for old, or an hour ahead otherwise.
 */
#include "support/file_times.h"

#include <chrono>

void setAge(const std::filesystem::path& file, Age age) {
  using namespace std::chrono_literals;
  const auto offset = age == Age::old ? -1h : 1h;
  std::filesystem::last_write_time(file, std::filesystem::file_time_type::clock::now() + offset);
}
