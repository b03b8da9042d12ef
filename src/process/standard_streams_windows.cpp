#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "base/wide_text_windows.h"
#include "process/standard_streams.h"

namespace {

struct Stream {
  std::FILE* file;
  int number;  // its descriptor when it has one
  const char* mode;
  int flags;  // the same for _open
  bool written;
};

// Wine's C runtime gives a stream whose standard handle was missing at
// start the descriptor -2, and its freopen refuses such a stream, where
// Windows' reopens it. The null device is then opened as a descriptor of
// its own, moved to the stream's standard number, and the stream, whose
// number no call of the runtime sets, is pointed at it.
bool giveNullDevice(const Stream& stream) {
  if (std::freopen("NUL", stream.mode, stream.file) != nullptr) return true;
  const int null = _open("NUL", stream.flags);
  if (null < 0) return false;
  const bool moved = null == stream.number || _dup2(null, stream.number) == 0;
  if (null != stream.number) _close(null);
  if (!moved) return false;
  stream.file->_file = stream.number;
  return _fileno(stream.file) == stream.number;
}

}  // namespace

// A process started without a console or with a standard handle closed has
// C streams that fail every write; the null device takes their place so
// that only a stream that really breaks fails the run. The run reads
// nothing from standard input and opens its files as handles, never as C
// runtime descriptors, so a standard input that stays closed takes nothing
// from it.
bool secureStandardStreams() {
  bool secured = true;
  for (const Stream& stream :
       {Stream{stdin, 0, "r", _O_RDONLY, false}, Stream{stdout, 1, "w", _O_WRONLY, true},
        Stream{stderr, 2, "w", _O_WRONLY, true}}) {
    const int fd = _fileno(stream.file);
    if ((fd < 0 || _get_osfhandle(fd) == -1 || _get_osfhandle(fd) == -2) &&
        !giveNullDevice(stream) && stream.written) {
      secured = false;
    }
  }
  return secured;
}

namespace {

// The identity is read two ways: GetFileInformationByHandle fails on some
// handles that FileIdInfo reads (Wine's standard handles inherited from a
// Unix descriptor), and FileIdInfo is missing before Windows 8 and on some
// file systems. Such a handle may give volume serial 0, which then says
// nothing; the file's 128-bit id still does.
StreamTarget byFileId(HANDLE stream, HANDLE file) {
  FILE_ID_INFO x{};
  FILE_ID_INFO y{};
  if (!GetFileInformationByHandleEx(stream, FileIdInfo, &x, sizeof x) ||
      !GetFileInformationByHandleEx(file, FileIdInfo, &y, sizeof y)) {
    return StreamTarget::unknown;
  }
  const bool sameVolume = x.VolumeSerialNumber == y.VolumeSerialNumber ||
                          x.VolumeSerialNumber == 0 || y.VolumeSerialNumber == 0;
  const bool sameId = std::memcmp(&x.FileId, &y.FileId, sizeof x.FileId) == 0;
  return sameVolume && sameId ? StreamTarget::theFile : StreamTarget::elsewhere;
}

StreamTarget byFileIndex(HANDLE stream, HANDLE file) {
  BY_HANDLE_FILE_INFORMATION x{};
  BY_HANDLE_FILE_INFORMATION y{};
  if (!GetFileInformationByHandle(stream, &x) || !GetFileInformationByHandle(file, &y)) {
    return StreamTarget::unknown;
  }
  return x.dwVolumeSerialNumber == y.dwVolumeSerialNumber && x.nFileIndexHigh == y.nFileIndexHigh &&
                 x.nFileIndexLow == y.nFileIndexLow
             ? StreamTarget::theFile
             : StreamTarget::elsewhere;
}

// Only a disk file can be the page; a console, pipe or the null device is
// never it. A disk file whose identity no call gives might be the page.
StreamTarget compare(HANDLE stream, HANDLE file) {
  if (stream == nullptr || stream == INVALID_HANDLE_VALUE ||
      GetFileType(stream) != FILE_TYPE_DISK) {
    return StreamTarget::elsewhere;
  }
  const StreamTarget byId = byFileId(stream, file);
  const StreamTarget byIndex = byFileIndex(stream, file);
  if (byId == StreamTarget::theFile || byIndex == StreamTarget::theFile)
    return StreamTarget::theFile;
  if (byId == StreamTarget::elsewhere || byIndex == StreamTarget::elsewhere)
    return StreamTarget::elsewhere;
  return StreamTarget::unknown;
}

}  // namespace

StreamTargets streamsWritingInto(const std::string& path) {
  // Opened for nothing but its identity, sharing everything.
  const HANDLE file =
      CreateFileW(toUtf16(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                  nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    return {};
  }
  const StreamTargets streams{compare(GetStdHandle(STD_OUTPUT_HANDLE), file),
                              compare(GetStdHandle(STD_ERROR_HANDLE), file)};
  CloseHandle(file);
  return streams;
}
