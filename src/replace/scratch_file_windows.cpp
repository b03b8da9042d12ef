// The scratch file on Windows: created with CREATE_NEW beside the file,
// shared with nobody (so no other run's sweep can delete it), with the
// file's DACL and attributes; flushed, and renamed over the file in one
// step: by handle with POSIX semantics where the system supports it,
// otherwise closed and moved by MoveFileExW with MOVEFILE_REPLACE_EXISTING
// | MOVEFILE_WRITE_THROUGH. Never delete-then-rename, never ReplaceFileW
// (which may move the old file away before the new one is in place).

#include <windows.h>

#include <algorithm>
#include <cwchar>
#include <utility>
#include <vector>

#include "replace/failures.h"
#include "replace/file_calls.h"
#include "replace/interrupt_cleanup.h"
#include "replace/native_state_windows.h"
#include "replace/retries_windows.h"
#include "replace/scratch_file.h"
#include "replace/scratch_name.h"
#include "replace/system_calls.h"

namespace {

std::wstring scratchPrefixOf(const NativeState& state) {
  const std::wstring& path = state.path;
  return scratchPrefix<wchar_t>(std::wstring_view(path).substr(path.find_last_of(L'\\') + 1),
                                state.settings.tag);
}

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

// FILE_RENAME_INFO as Windows 10 1607 defines it, with Flags in place of
// ReplaceIfExists; older headers lack it and the information class.
struct RenameInfoEx {
  DWORD Flags;
  HANDLE RootDirectory;
  DWORD FileNameLength;
  WCHAR FileName[1];
};
constexpr auto kFileRenameInfoEx = static_cast<FILE_INFO_BY_HANDLE_CLASS>(22);
constexpr DWORD kRenameReplaceIfExists = 0x1;
constexpr DWORD kRenamePosixSemantics = 0x2;

// Renames by handle with POSIX semantics: the old file stays valid for
// anyone reading it, and the name switches atomically.
bool renameByHandle(HANDLE file, const std::wstring& target) {
  const std::size_t nameBytes = target.size() * sizeof(wchar_t);
  std::vector<char> buffer(sizeof(RenameInfoEx) + nameBytes);
  auto* info = reinterpret_cast<RenameInfoEx*>(buffer.data());
  info->Flags = kRenameReplaceIfExists | kRenamePosixSemantics;
  info->RootDirectory = nullptr;
  info->FileNameLength = static_cast<DWORD>(nameBytes);
  std::copy(target.begin(), target.end(), info->FileName);
  return sys().SetFileInformationByHandle(file, kFileRenameInfoEx, info,
                                          static_cast<DWORD>(buffer.size())) != 0;
}

// A rename over a file that another program holds open fails with "access
// denied" as well as with a sharing violation, and so does one the system
// refuses for good (no right to delete the file). Opening the file for
// deletion, sharing everything, tells them apart: it fails with a sharing
// violation while a program holds the file, is denied too when the refusal
// is for good, and succeeds when a program held it only for a moment (or,
// under Wine, holds it in a way only the rename minds). Only a refusal for
// good ends the tries at once, and only a sharing violation seen names
// another program.
bool refusedForNow(DWORD error, const std::wstring& target, bool* heldByAnother) {
  if (isSharingConflict(error)) return *heldByAnother = true;
  if (error != ERROR_ACCESS_DENIED) return false;
  const HANDLE probe = sys().CreateFileW(
      target.c_str(), DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
      OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (probe != INVALID_HANDLE_VALUE) {
    sys().CloseHandle(probe);
    return true;
  }
  return *heldByAnother = isSharingConflict(GetLastError());
}

ReplaceStatus replaceFailure(DWORD error, bool heldByAnother) {
  ReplaceFailure failure = systemFailure(ReplaceAction::replace, static_cast<int>(error)).failure();
  failure.heldByAnother = heldByAnother;
  return failure;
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

// A leftover is a regular file of one name, the swept name itself; it is
// opened before it is deleted, through the same handle, so what is checked
// is what goes. A scratch file of a live run is shared with nobody, so that
// open fails. The name compared is the file's final folder and the name
// listed in it, exactly: a file that cannot be shown to be itself stays.
void removeIfLeftover(const std::wstring& path) {
  const HANDLE file =
      sys().CreateFileW(path.c_str(), DELETE | FILE_READ_ATTRIBUTES, 0, nullptr, OPEN_EXISTING,
                        FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (file == INVALID_HANDLE_VALUE) return;
  BY_HANDLE_FILE_INFORMATION info;
  const DWORD notPlain = FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT;
  if (sys().GetFileInformationByHandle(file, &info) && (info.dwFileAttributes & notPlain) == 0 &&
      info.nNumberOfLinks == 1 && isItself(file, path)) {
    FILE_DISPOSITION_INFO remove{TRUE};
    sys().SetFileInformationByHandle(file, FileDispositionInfo, &remove, sizeof remove);
  }
  sys().CloseHandle(file);
}

}  // namespace

ReplaceStatus ScratchFile::sweepLeftovers(NativeState& state, const LockedFile&,
                                          std::vector<ReplaceNotice>*) {
  const std::wstring& folder = state.folder;
  const std::wstring prefix = scratchPrefixOf(state);
  WIN32_FIND_DATAW found;
  HANDLE search = sys().FindFirstFileW((folder + L"\\" + prefix + L"*").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    if (error == ERROR_FILE_NOT_FOUND) return ReplaceStatus::success();
    return failure(ReplaceAction::listFolder, folder, error);
  }
  do {
    if (isScratchName<wchar_t>(found.cFileName, prefix)) {
      removeIfLeftover(folder + L"\\" + found.cFileName);
    }
  } while (sys().FindNextFileW(search, &found));
  const DWORD error = GetLastError();
  sys().FindClose(search);
  if (error == ERROR_NO_MORE_FILES) return ReplaceStatus::success();
  return failure(ReplaceAction::listFolder, folder, error);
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
  state.renameByHandle = true;
  state.heldByAnother = false;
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

// Nothing to hand over: no step follows the rename here (the folder needs
// no sync). A named mutex of this file's identity would not do either:
// runs that still wait on the mutex of a removed file may hold the one of
// its file index, which the system gives to new files again.
ReplaceStatus ScratchFile::lockAsNextTarget() {
  return ReplaceStatus::success();
}

// Nothing takes the scratch file's name on Windows: the file is renamed
// over the target.
ReplaceStatus ScratchFile::markHeld() {
  return ReplaceStatus::success();
}

// Windows has no atomic swap of two names; the file is renamed over.
ReplaceExpected<ScratchFile::Swap> ScratchFile::swapWithTarget(const LockedFile&) {
  return Swap::cannotSwap;
}

// Never asked: swapWithTarget never swaps here.
ReplaceStatus ScratchFile::swapBack(const LockedFile&) {
  return systemFailure(ReplaceAction::putBack, ERROR_NOT_SUPPORTED);
}

ReplaceExpected<FileIdentity> ScratchFile::identityOfName() const {
  return systemFailure(ReplaceAction::examine, ERROR_NOT_SUPPORTED, name_);
}

ReplaceStatus ScratchFile::removeSwappedOut() {
  return systemFailure(ReplaceAction::replace, ERROR_NOT_SUPPORTED, name_);
}

// By handle while the system takes it; once it turns that down for any
// reason but another program's hold, the file is closed and moved by name.
ScratchFile::RenameTry ScratchFile::renameOverTarget(const LockedFile&) {
  const std::wstring& path = state_->path;
  if (state_->renameByHandle) {
    if (renameByHandle(file_, path)) {
      kept();
      return {Renamed::renamed, ReplaceStatus::success()};
    }
    const DWORD error = GetLastError();
    if (refusedForNow(error, path, &state_->heldByAnother)) {
      return {Renamed::refusedForNow, replaceFailure(error, state_->heldByAnother)};
    }
    state_->renameByHandle = false;
    disarmCleanup();  // the handle it would delete through is going
    if (!sys().CloseHandle(std::exchange(file_, INVALID_HANDLE_VALUE))) {
      return {Renamed::refused, systemFailure(ReplaceAction::sync, lastSystemError(), name_)};
    }
  }
  if (sys().MoveFileExW(state_->scratchPath.c_str(), path.c_str(),
                        MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    kept();
    return {Renamed::renamed, ReplaceStatus::success()};
  }
  const DWORD error = GetLastError();
  const bool forNow = refusedForNow(error, path, &state_->heldByAnother);
  return {forNow ? Renamed::refusedForNow : Renamed::refused,
          replaceFailure(error, state_->heldByAnother)};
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
