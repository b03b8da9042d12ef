// The scratch file on Windows: created with CREATE_NEW beside the file,
// shared with nobody (so no other run's sweep can delete it), with the
// file's DACL and attributes; flushed, and, once the file has been moved
// aside through its own handle (locked_file_windows.cpp), given the
// file's name through its own handle, replacing nothing. Never
// delete-then-rename, never a rename over the file (which another program
// waiting for the file would act before), never ReplaceFileW (which may
// move the old file away before the new one is in place).

#include <windows.h>
// After windows.h, which they need.
#include <aclapi.h>

#include <cwchar>
#include <utility>
#include <vector>

#include "replace/account_windows.h"
#include "replace/failures.h"
#include "replace/file_calls.h"
#include "replace/folder_names_windows.h"
#include "replace/interrupt_cleanup.h"
#include "replace/move_by_handle_windows.h"
#include "replace/native_state_windows.h"
#include "replace/scratch_file.h"
#include "replace/scratch_name.h"
#include "replace/system_calls.h"

namespace {

ReplaceStatus failure(ReplaceAction action, const std::wstring& path, DWORD error) {
  return systemFailure(action, static_cast<int>(error), displayPath(path));
}

// Shared with nobody, with the attributes that describe the file rather
// than its state.
HANDLE createSharedWithNobody(const std::wstring& path, PSECURITY_DESCRIPTOR security,
                              DWORD targetAttributes) {
  const DWORD kept = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE |
                     FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;
  SECURITY_ATTRIBUTES attributes{sizeof attributes, security, FALSE};
  return sys().CreateFileW(path.c_str(), GENERIC_WRITE | DELETE | READ_CONTROL, 0, &attributes,
                           CREATE_NEW, (targetAttributes & kept) | FILE_ATTRIBUTE_NORMAL, nullptr);
}

// Whether the open file is the one at path itself. Wine opens a Unix
// symbolic link through to its target even with
// FILE_FLAG_OPEN_REPARSE_POINT and shows neither a reparse point nor a
// second name, so only the path the system finds for the handle tells a
// link's target from the file named. A final path of any other length is
// not that path, so the buffer holds that one and no more.
bool isItself(HANDLE file, const std::wstring& path) {
  std::wstring found(path.size() + 1, L'\0');
  const DWORD length = sys().GetFinalPathNameByHandleW(
      file, found.data(), static_cast<DWORD>(found.size()), FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
  return length == path.size() && found.compare(0, length, path) == 0;
}

// A leftover is a regular file of one name, the swept name itself, that
// belongs to this user, as this user's runs' scratch files do; it is
// opened before it is deleted, through the same handle, so what is checked
// is what goes. A scratch file of a live run is shared with nobody, so that
// open fails. The name compared is the file's final folder and the name
// listed in it, exactly: a file that cannot be shown to be itself stays.
// A file moved aside has a name of another form, which is never swept.
void removeIfLeftover(const std::wstring& path) {
  const HANDLE file = sys().CreateFileW(
      path.c_str(), DELETE | FILE_READ_ATTRIBUTES | READ_CONTROL, 0, nullptr, OPEN_EXISTING,
      FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (file == INVALID_HANDLE_VALUE) return;
  BY_HANDLE_FILE_INFORMATION info;
  const DWORD notPlain = FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT;
  if (sys().GetFileInformationByHandle(file, &info) && (info.dwFileAttributes & notPlain) == 0 &&
      info.nNumberOfLinks == 1 && isItself(file, path) && ownedByThisUser(file)) {
    FILE_DISPOSITION_INFO remove{TRUE};
    sys().SetFileInformationByHandle(file, FileDispositionInfo, &remove, sizeof remove);
  }
  sys().CloseHandle(file);
}

}  // namespace

ReplaceStatus ScratchFile::sweepLeftovers(NativeState& state, const LockedFile&,
                                          std::vector<ReplaceNotice>*) {
  const std::wstring prefix = scratchPrefixOf(state);
  const ReplaceExpected<std::vector<std::wstring>> names = scratchNamesIn(state.folder, prefix);
  if (!names.ok()) return names.status();
  for (const std::wstring& name : *names) {
    if (isScratchName<wchar_t>(name, prefix)) removeIfLeftover(state.folder + L"\\" + name);
  }
  return ReplaceStatus::success();
}

ReplaceExpected<std::optional<ScratchFile>> ScratchFile::createNamed(NativeState& state,
                                                                     const LockedFile&,
                                                                     std::string_view suffix,
                                                                     bool withTargetAccess) {
  const std::wstring& folder = state.folder;
  const std::wstring path = folder + L"\\" + scratchPrefixOf(state) + toUtf16(suffix);
  const HANDLE file =
      createSharedWithNobody(path, withTargetAccess ? state.security : nullptr, state.attributes);
  if (file == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    if (error == ERROR_FILE_EXISTS) return std::optional<ScratchFile>();
    return failure(ReplaceAction::createScratch, folder, error);
  }
  state.scratchPath = path;
  return std::optional<ScratchFile>(ScratchFile(file, displayPath(path), state));
}

void ScratchFile::armForInterrupts() {
  armCleanup(nullptr, {}, file_);
}

ReplaceStatus ScratchFile::truncateTo(std::uint64_t length) {
  LARGE_INTEGER at;
  at.QuadPart = static_cast<LONGLONG>(length);
  if (!sys().SetFilePointerEx(file_, at, nullptr, FILE_BEGIN) || !sys().SetEndOfFile(file_)) {
    return systemFailure(ReplaceAction::truncate, lastSystemError(), name_);
  }
  return ReplaceStatus::success();
}

ReplaceStatus ScratchFile::sync() {
  if (!sys().FlushFileBuffers(file_)) {
    return systemFailure(ReplaceAction::sync, lastSystemError(), name_);
  }
  return ReplaceStatus::success();
}

// Nothing to hand over: the new file is held, shared with nobody, to the
// end. A named mutex of this file's identity would not do either: runs
// that still wait on the mutex of a removed file may hold the one of its
// file index, which the system gives to new files again.
ReplaceStatus ScratchFile::lockAsNextTarget() {
  return ReplaceStatus::success();
}

// The old file goes aside under a name of its own (LockedFile::moveAside):
// nothing takes the scratch file's name.
ReplaceStatus ScratchFile::markHeld() {
  return ReplaceStatus::success();
}

// Windows has no atomic swap of two names, nor a rename over a file that
// a waiting program could not act before: the file is moved aside.
ReplaceExpected<ScratchFile::Swap> ScratchFile::swapWithTarget(const LockedFile&) {
  return Swap::cannotSwap;
}

// Never asked: the target is moved aside here.
ReplaceStatus ScratchFile::swapBack(const LockedFile&) {
  return systemFailure(ReplaceAction::putBack, ERROR_NOT_SUPPORTED);
}

ReplaceExpected<FileIdentity> ScratchFile::identityOfName() const {
  return systemFailure(ReplaceAction::examine, ERROR_NOT_SUPPORTED, name_);
}

ReplaceStatus ScratchFile::removeSwappedOut() {
  return systemFailure(ReplaceAction::replace, ERROR_NOT_SUPPORTED, name_);
}

ReplaceStatus ScratchFile::renameOverTarget(const LockedFile&) {
  return systemFailure(ReplaceAction::replace, ERROR_NOT_SUPPORTED);
}

LockedFile::MoveTry ScratchFile::takeTargetsName(const LockedFile&) {
  if (moveByHandle(file_, state_->path)) {
    kept();
    return {LockedFile::Moved::moved, ReplaceStatus::success()};
  }
  const DWORD error = GetLastError();
  const ReplaceStatus why = systemFailure(ReplaceAction::replace, static_cast<int>(error));
  if (error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS) {
    return {LockedFile::Moved::nameTaken, why};
  }
  return {LockedFile::Moved::refused, why};
}

// Through the handle where it is still open: it is shared with nobody, so
// the file it deletes is this one.
void ScratchFile::removeNamed() noexcept {
  if (file_ != INVALID_HANDLE_VALUE) {
    FILE_DISPOSITION_INFO remove{TRUE};
    if (sys().SetFileInformationByHandle(file_, FileDispositionInfo, &remove, sizeof remove)) {
      return;
    }
    closeNow(file_);
  }
  sys().DeleteFileW(state_->scratchPath.c_str());
}

// Never asked: nothing is swapped out here (LockedFile::moveAside).
ReplaceStatus ScratchFile::keepSwappedOutAsBackup() {
  return systemFailure(ReplaceAction::replace, ERROR_NOT_SUPPORTED);
}
