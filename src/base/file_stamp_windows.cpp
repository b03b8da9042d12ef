/*
 * Builds a FileStamp from two handle queries that must both succeed. The change time comes from
 * FILE_BASIC_INFO; identityOf needs only the first query.
 */
#include "base/file_stamp_windows.h"

#include <windows.h>

#include "base/os_error.h"

namespace {

std::int64_t ticks(const FILETIME& time) {
  // A FILETIME's two 32-bit halves joined into one count of 100-nanosecond ticks.
  return static_cast<std::int64_t>((std::uint64_t{time.dwHighDateTime} << 32) | time.dwLowDateTime);
}

// The volume serial number and the file index: one file, whatever name.
FileIdentity identityFrom(const BY_HANDLE_FILE_INFORMATION& info) {
  return FileIdentity{info.dwVolumeSerialNumber,
                      (std::uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow};
}

}  // namespace

FileStamp stampFrom(const BY_HANDLE_FILE_INFORMATION& info, const FILE_BASIC_INFO& basic) {
  // The size is joined from its high and low halves. ChangeTime already arrives as a 64-bit
  // QuadPart, so it needs no joining.
  return FileStamp{(std::uint64_t{info.nFileSizeHigh} << 32) | info.nFileSizeLow,
                   ticks(info.ftLastWriteTime), basic.ChangeTime.QuadPart, identityFrom(info),
                   info.nNumberOfLinks};
}

Expected<FileStamp> stampOf(NativeFile file, std::string_view name) {
  BY_HANDLE_FILE_INFORMATION info{};
  FILE_BASIC_INFO basic{};
  if (!GetFileInformationByHandle(file, &info) ||
      !GetFileInformationByHandleEx(file, FileBasicInfo, &basic, sizeof basic)) {
    return osFailure("examine", name, static_cast<int>(GetLastError()));
  }
  return stampFrom(info, basic);
}

std::optional<FileIdentity> identityOf(NativeFile file) {
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(file, &info)) return std::nullopt;
  return identityFrom(info);
}
