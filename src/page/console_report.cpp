#include "page/console_report.h"

#include <cerrno>
#include <cinttypes>
#include <cstring>
#include <string>

#include "page/fixed_names.h"

void ConsoleReport::header(std::string_view entry) {
  std::fprintf(console_, "Find:    %.*s\n", static_cast<int>(kMarker.size()), kMarker.data());
  std::fputs("Replace: ", console_);
  std::fwrite(entry.data(), 1, entry.size(), console_);
  std::fputc('\n', console_);
}

void ConsoleReport::found(std::int64_t line) {
  std::fprintf(console_, "\n@found at Line  <%" PRId64 ">", line);
}

Status ConsoleReport::written() {
  errno = 0;
  if (std::fflush(console_) == 0 && !std::ferror(console_)) {
    return Status::success();
  }
  int error = errno;
  if (error == 0) {  // an earlier write failed; trying again tells why
    std::clearerr(console_);
    error = std::fflush(console_) != 0 ? errno : 0;
  }
  return Status::failure(Status::Code::failed,
                         std::string("cannot write to standard output: ") +
                             (error != 0 ? std::strerror(error) : "an earlier write failed") +
                             "; the page was left as it was");
}
