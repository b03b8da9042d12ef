// The file's metadata on Windows: its DACL, read through the file's handle,
// and its file attributes. Both reach the scratch file as it is created
// (scratch_file_windows.cpp), and both are compared once the file has been
// moved aside.

#include <windows.h>
// After windows.h, which it needs.
#include <aclapi.h>

#include <cstring>
#include <utility>

#include "replace/access_windows.h"
#include "replace/failures.h"
#include "replace/file_metadata.h"
#include "replace/native_state_windows.h"
#include "replace/system_calls.h"

namespace {


bool hasAccess(HANDLE file, PACL wanted) {
  PSECURITY_DESCRIPTOR security = nullptr;
  PACL access = nullptr;
  const DWORD error = sys().GetSecurityInfo(file, SE_FILE_OBJECT, DACL_SECURITY_INFORMATION,
                                            nullptr, nullptr, &access, nullptr, &security);
  const bool same = error == ERROR_SUCCESS && sameAccess(access, wanted);
  LocalFree(security);
  return same;
}

}  // namespace

ReplaceExpected<FileMetadata> FileMetadata::of(NativeState& state, const LockedFile& file) {
  LocalFree(std::exchange(state.security, nullptr));
  const DWORD error =
      sys().GetSecurityInfo(file.handle(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr,
                            nullptr, &state.access, nullptr, &state.security);
  if (error != ERROR_SUCCESS) {
    return systemFailure(ReplaceAction::readAccess, static_cast<int>(error));
  }
  return FileMetadata(state, file.name());
}

// Most files have just the access that a new file in their folder gets.
bool FileMetadata::keptAtCreationBy(NativeFile scratch) const {
  return hasAccess(scratch, state_->access);
}

// The attributes that describe the file are given as the scratch file is
// created; Windows has no flags like Linux's chattr ones.
std::optional<ReplaceNotice> FileMetadata::giveFlagsTo(NativeFile) const {
  return std::nullopt;
}

// Given as the scratch file was created.
ReplaceStatus FileMetadata::giveTo(NativeFile, const std::string&) {
  return ReplaceStatus::success();
}

// The scratch file was made with the file's own DACL and attributes, or
// not made at all.
std::optional<ReplaceNotice> FileMetadata::notKept(NativeFile) const {
  return std::nullopt;
}

// The archive attribute is left out: backup programs clear it, and a
// write that sets it shows in the file's stamp.
bool FileMetadata::stillOn(NativeFile file) const {
  BY_HANDLE_FILE_INFORMATION info{};
  return GetFileInformationByHandle(file, &info) &&
         ((info.dwFileAttributes ^ state_->attributes) & ~DWORD{FILE_ATTRIBUTE_ARCHIVE}) == 0 &&
         hasAccess(file, state_->access);
}
