#include <windows.h>

#include "base/file_stamp.h"
#include "base/os_error.h"

namespace {

std::int64_t ticks(const FILETIME& time) {
  return static_cast<std::int64_t>((std::uint64_t{time.dwHighDateTime} << 32) | time.dwLowDateTime);
}

}  // namespace

// The change time comes from FileBasicInfo: a program can set the last
// write time back, not the change time.
Expected<FileStamp> stampOf(NativeFile file, std::string_view name) {
  BY_HANDLE_FILE_INFORMATION info{};
  FILE_BASIC_INFO basic{};
  if (!GetFileInformationByHandle(file, &info) ||
      !GetFileInformationByHandleEx(file, FileBasicInfo, &basic, sizeof basic)) {
    return osFailure("examine", name, static_cast<int>(GetLastError()));
  }
  return FileStamp{(std::uint64_t{info.nFileSizeHigh} << 32) | info.nFileSizeLow,
                   ticks(info.ftLastWriteTime), basic.ChangeTime.QuadPart,
                   FileIdentity{info.dwVolumeSerialNumber,
                                (std::uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow},
                   info.nNumberOfLinks};
}

std::optional<FileIdentity> identityOf(NativeFile file) {
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(file, &info)) return std::nullopt;
  return FileIdentity{info.dwVolumeSerialNumber,
                      (std::uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow};
}
