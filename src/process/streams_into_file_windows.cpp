#include <windows.h>

#include <cstring>
#include <optional>

#include "base/wide_text_windows.h"
#include "process/streams_into_file.h"

namespace {

// What a file shows through any handle to it. Two handles to one file show
// the same; another file shows another size or time, to the tick of 100 ns.
struct Shown {
  LONGLONG size, written, changed, created;
  DWORD links;
  bool operator==(const Shown&) const = default;
};

std::optional<Shown> shownBy(HANDLE handle) {
  FILE_BASIC_INFO basic{};
  FILE_STANDARD_INFO standard{};
  if (!GetFileInformationByHandleEx(handle, FileBasicInfo, &basic, sizeof basic) ||
      !GetFileInformationByHandleEx(handle, FileStandardInfo, &standard, sizeof standard)) {
    return std::nullopt;
  }
  return Shown{standard.EndOfFile.QuadPart, basic.LastWriteTime.QuadPart, basic.ChangeTime.QuadPart,
               basic.CreationTime.QuadPart, standard.NumberOfLinks};
}

// A stream and a page of one file number, where volume serial 0 leaves the
// volume untold: Wine gives 0 for a handle inherited from a Unix descriptor
// and for every file on a Unix file system that is no drive's root, so two
// file systems may each hold a file of that number. What the two files
// show tells them apart. The stream is read before and after the page: a
// file that changed meanwhile may be the page and is taken for it.
StreamTarget byWhatTheyShow(HANDLE stream, HANDLE file) {
  const std::optional<Shown> before = shownBy(stream);
  const std::optional<Shown> page = shownBy(file);
  const std::optional<Shown> after = shownBy(stream);
  if (!before || !page || !after || *before != *after) return StreamTarget::unknown;
  return *page == *before ? StreamTarget::theFile : StreamTarget::elsewhere;
}

StreamTarget onVolumes(ULONGLONG streamVolume, ULONGLONG pageVolume, HANDLE stream, HANDLE file) {
  if (streamVolume == 0 || pageVolume == 0) return byWhatTheyShow(stream, file);
  return streamVolume == pageVolume ? StreamTarget::theFile : StreamTarget::elsewhere;
}

// The identity is read two ways: GetFileInformationByHandle fails on some
// handles that FileIdInfo reads (Wine's standard handles inherited from a
// Unix descriptor), and FileIdInfo is missing before Windows 8 and on some
// file systems.
StreamTarget byFileId(HANDLE stream, HANDLE file) {
  FILE_ID_INFO x{};
  FILE_ID_INFO y{};
  if (!GetFileInformationByHandleEx(stream, FileIdInfo, &x, sizeof x) ||
      !GetFileInformationByHandleEx(file, FileIdInfo, &y, sizeof y)) {
    return StreamTarget::unknown;
  }
  if (std::memcmp(&x.FileId, &y.FileId, sizeof x.FileId) != 0) return StreamTarget::elsewhere;
  return onVolumes(x.VolumeSerialNumber, y.VolumeSerialNumber, stream, file);
}

StreamTarget byFileIndex(HANDLE stream, HANDLE file) {
  BY_HANDLE_FILE_INFORMATION x{};
  BY_HANDLE_FILE_INFORMATION y{};
  if (!GetFileInformationByHandle(stream, &x) || !GetFileInformationByHandle(file, &y)) {
    return StreamTarget::unknown;
  }
  if (x.nFileIndexHigh != y.nFileIndexHigh || x.nFileIndexLow != y.nFileIndexLow) {
    return StreamTarget::elsewhere;
  }
  return onVolumes(x.dwVolumeSerialNumber, y.dwVolumeSerialNumber, stream, file);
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
  // Opened for nothing but what identifies it, sharing everything.
  const HANDLE file = CreateFileW(toUtf16(path).c_str(), FILE_READ_ATTRIBUTES,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    return {};
  }
  const StreamTargets streams{compare(GetStdHandle(STD_OUTPUT_HANDLE), file),
                              compare(GetStdHandle(STD_ERROR_HANDLE), file)};
  CloseHandle(file);
  return streams;
}
