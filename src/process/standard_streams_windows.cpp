#include <io.h>
#include <windows.h>

#include <cstdio>
#include <initializer_list>

#include "base/wide_text_windows.h"
#include "process/standard_streams.h"

// A process started without a console or with a standard handle closed has
// C streams that fail every write; the null device takes their place so
// that only a stream that really breaks fails the run.
bool secureStandardStreams() {
  struct Stream {
    std::FILE* file;
    const char* mode;
  };
  for (const Stream stream : {Stream{stdin, "r"}, Stream{stdout, "w"}, Stream{stderr, "w"}}) {
    const int fd = _fileno(stream.file);
    if (fd < 0 || _get_osfhandle(fd) == -1 || _get_osfhandle(fd) == -2) {
      (void)!std::freopen("NUL", stream.mode, stream.file);
    }
  }
  return true;
}

namespace {

bool sameFile(HANDLE a, HANDLE b) {
  BY_HANDLE_FILE_INFORMATION x{};
  BY_HANDLE_FILE_INFORMATION y{};
  return GetFileInformationByHandle(a, &x) && GetFileInformationByHandle(b, &y) &&
         x.dwVolumeSerialNumber == y.dwVolumeSerialNumber && x.nFileIndexHigh == y.nFileIndexHigh &&
         x.nFileIndexLow == y.nFileIndexLow;
}

}  // namespace

int streamsWritingInto(const std::string& path) {
  // Opened for nothing but its identity, sharing everything.
  const HANDLE file =
      CreateFileW(toUtf16(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                  nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    return 0;
  }
  int streams = 0;
  if (sameFile(GetStdHandle(STD_OUTPUT_HANDLE), file)) streams |= kOutputIntoFile;
  if (sameFile(GetStdHandle(STD_ERROR_HANDLE), file)) streams |= kErrorIntoFile;
  CloseHandle(file);
  return streams;
}
