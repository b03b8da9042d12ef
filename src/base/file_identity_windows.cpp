/*
 * Identifies an open handle by its volume serial number and its 64-bit file index, giving nullopt
 * when the query fails.
 */
#include <windows.h>

#include "base/file_identity.h"

std::optional<FileIdentity> identityOf(NativeFile file) {
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(file, &info)) return std::nullopt;
  // The index comes in two 32-bit halves; the high half is shifted up and joined with the low
  // half.
  return FileIdentity{info.dwVolumeSerialNumber,
                      (std::uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow};
}
