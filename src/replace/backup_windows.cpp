// The backup on Windows: its name chosen from the folder's names, and the
// old file, moved aside through its own handle, moved on to that name.

#include <windows.h>

#include <optional>

#include "base/wide_text_windows.h"
#include "replace/account_windows.h"
#include "replace/backup_name.h"
#include "replace/failures.h"
#include "replace/file_calls.h"
#include "replace/folder_names_windows.h"
#include "replace/locked_file.h"
#include "replace/move_by_handle_windows.h"
#include "replace/native_state_windows.h"
#include "replace/system_calls.h"

namespace {

ReplaceStatus refused(const NativeState& state, std::string what) {
  ReplaceFailure failure =
      foundFailure(ReplaceReason::backupRefused, displayPath(state.backup)).failure();
  failure.detail = std::move(what);
  return failure;
}

// A regular file of this account, or nothing yet.
ReplaceStatus usable(const NativeState& state) {
  const DWORD attributes = sys().GetFileAttributesW(state.backup.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    const DWORD error = GetLastError();
    if (error == ERROR_FILE_NOT_FOUND) return ReplaceStatus::success();
    return systemFailure(ReplaceAction::examine, static_cast<int>(error),
                         displayPath(state.backup));
  }
  if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) return refused(state, "link");
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return refused(state, "folder");
  HANDLE file = sys().CreateFileW(state.backup.c_str(), READ_CONTROL,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    return systemFailure(ReplaceAction::examine, lastSystemError(), displayPath(state.backup));
  }
  const bool ours = ownedByThisUser(file);
  closeNow(file);
  return ours ? ReplaceStatus::success() : refused(state, "owner:another");
}

}  // namespace

ReplaceStatus chooseBackup(NativeState& state, const LockedFile&) {
  state.backup.clear();
  if (state.settings.backup.kind == BackupSettings::Kind::none) return ReplaceStatus::success();
  const std::wstring base = state.path.substr(state.path.find_last_of(L'\\') + 1);
  const ReplaceExpected<std::vector<std::wstring>> found = namesIn(state.folder, base + L"*");
  if (!found.ok()) return found.status();
  std::vector<std::string> names;
  for (const std::wstring& name : *found) names.push_back(toUtf8(name));
  state.backup =
      state.folder + L"\\" + toUtf16(backupNameFor(toUtf8(base), state.settings.backup, names));
  return usable(state);
}

namespace {

// What a name gives, by identity; nothing where it gives no file.
std::optional<FileIdentity> identityAt(const std::wstring& name) {
  HANDLE named = sys().CreateFileW(
      name.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
      OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (named == INVALID_HANDLE_VALUE) return std::nullopt;
  const std::optional<FileStamp> stamp = stampNowOf(named);
  closeNow(named);
  if (!stamp) return std::nullopt;
  return stamp->identity;
}

}  // namespace

// The old file, moved aside, takes the backup's name; it is let go as it
// is removed otherwise. Wine moves by a rename that does nothing between
// two names of one file, and succeeds: where the backup's name was already
// a second name of the old file, the name it was moved aside to stays, of
// the form a later run puts back at a page's name that gives nothing.
ReplaceStatus LockedFile::keepMovedAsideAsBackup() {
  const bool moved = moveByHandle(file_, state_->backup, true);
  const int error = lastSystemError();
  closeNow(file_);
  if (!moved) return systemFailure(ReplaceAction::replace, error, displayPath(state_->aside));
  const std::optional<FileIdentity> left = identityAt(state_->aside);
  if (left && left == identityAt(state_->backup) && !sys().DeleteFileW(state_->aside.c_str())) {
    return systemFailure(ReplaceAction::replace, lastSystemError(), displayPath(state_->aside));
  }
  return ReplaceStatus::success();
}

// Never asked: the file is moved aside here, never renamed over.
ReplaceStatus LockedFile::linkForBackup() {
  return systemFailure(ReplaceAction::replace, ERROR_NOT_SUPPORTED);
}

ReplaceStatus LockedFile::backupLinkTakesItsName() {
  return systemFailure(ReplaceAction::replace, ERROR_NOT_SUPPORTED);
}

void LockedFile::dropBackupLink() noexcept {}

std::string LockedFile::backupName() const {
  return state_->backup.empty() ? std::string() : displayPath(state_->backup);
}
