// The file on Windows: read through its own handle. Until the lock is
// taken it shares reading, writing and deleting, so that another run's
// hold is not disturbed; under the lock it is opened again to be held,
// with the right to move it, sharing reading only, so that no other
// program writes, deletes or moves it while the run works (which a run
// waits for at first, about two seconds at most). It is then replaced by
// moving it aside through that handle, never let go before.
// Runs take turns through a named mutex keyed by the program's tag and the
// file's identity (volume serial number and file index), so every path to
// one file (a mapped drive, a SUBST drive, a UNC path) takes the same turn; it lives in
// the Global\ namespace, for all logon sessions, where the process may
// create it there, and in Local\ otherwise. It leaves no file and dies with
// its process, and an abandoned mutex counts as acquired.

#include <windows.h>

#include <algorithm>
#include <array>
#include <cwchar>
#include <string>
#include <utility>
#include <vector>

#include "base/random_bytes.h"
#include "replace/failures.h"
#include "replace/file_calls.h"
#include "replace/folder_names_windows.h"
#include "replace/locked_file.h"
#include "replace/move_by_handle_windows.h"
#include "replace/native_state_windows.h"
#include "replace/retries_windows.h"
#include "replace/scratch_name.h"
#include "replace/system_calls.h"

namespace {

// Anyone may wait for and release the lock, whoever created it first.
HANDLE createFileLock(const wchar_t* name) {
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  sys().ConvertStringSecurityDescriptorToSecurityDescriptorW(L"D:(A;;0x100001;;;WD)",
                                                             SDDL_REVISION_1, &descriptor, nullptr);
  SECURITY_ATTRIBUTES attributes{sizeof attributes, descriptor, FALSE};
  HANDLE lock = sys().CreateMutexExW(descriptor != nullptr ? &attributes : nullptr, name, 0,
                                     SYNCHRONIZE | MUTEX_MODIFY_STATE);
  const DWORD error = GetLastError();
  LocalFree(descriptor);
  SetLastError(error);
  return lock;
}

// The mutex of the program (tag) and the file's identity.
HANDLE openFileLock(const std::string& tag, const FileIdentity& file) {
  wchar_t identity[40];
  swprintf(identity, 40, L"-%08lx-%016llx", static_cast<unsigned long>(file.volume),
           static_cast<unsigned long long>(file.file));
  for (const wchar_t* space : {L"Global\\", L"Local\\"}) {
    const std::wstring name = space + toUtf16(tag) + identity;
    if (HANDLE lock = createFileLock(name.c_str())) return lock;
  }
  return nullptr;
}

// The file's path with every link resolved, of whatever length: the call
// says how many units it needs when the buffer is short, and the path may
// grow between two calls if the file is moved meanwhile.
constexpr std::size_t kLongestPath = 32767;

ReplaceExpected<std::wstring> finalPathOf(HANDLE handle) {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length =
        sys().GetFinalPathNameByHandleW(handle, path.data(), static_cast<DWORD>(path.size()),
                                        FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (length == 0) {
      // Wine says "more data" without the size it needs: grow up to the
      // longest path the system has.
      const DWORD error = GetLastError();
      if (error != ERROR_MORE_DATA || path.size() > kLongestPath) {
        return systemFailure(ReplaceAction::resolve, static_cast<int>(error));
      }
      path.resize(path.size() * 2);
      continue;
    }
    if (length < path.size()) {
      path.resize(length);
      return path;
    }
    path.resize(length);  // the size it needs, its final null included
  }
}

// Only another program's hold is retried; missing rights are not.
DWORD openForReading(const std::wstring& name, bool toHold, HANDLE* handle) {
  const DWORD access = toHold ? GENERIC_READ | DELETE : GENERIC_READ;
  const DWORD sharing =
      toHold ? FILE_SHARE_READ : FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
  return withRetries(isSharingConflict, [&] {
    *handle = sys().CreateFileW(name.c_str(), access, sharing, nullptr, OPEN_EXISTING,
                                FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    return *handle != INVALID_HANDLE_VALUE;
  });
}

ReplaceStatus openFailure(DWORD error) {
  const ReplaceStatus failure = notOpened(ReplaceAction::open, static_cast<int>(error));
  return isSharingConflict(error) ? heldByAnotherProgram(failure) : failure;
}

ReplaceStatus notRegular() {
  return foundFailure(ReplaceReason::notRegularFile, {}, ReplaceOutcome::notOpened);
}

std::vector<std::string> movedAsideIn(const std::wstring& folder, const std::wstring& prefix,
                                      const std::vector<std::wstring>& names) {
  std::vector<std::string> moved;
  for (const std::wstring& name : names) {
    if (scratchFormOf<wchar_t>(name, prefix) == ScratchForm::held) {
      moved.push_back(displayPath(folder + L"\\" + name));
    }
  }
  return moved;
}

}  // namespace

ReplaceExpected<LockedFile> LockedFile::openNamed(NativeState& state, const std::string& path) {
  const std::wstring name = toUtf16(path);
  HANDLE handle = INVALID_HANDLE_VALUE;
  const DWORD error = openForReading(name, state.holdWhenOpened, &handle);
  if (error != ERROR_SUCCESS) {
    const DWORD attributes = sys().GetFileAttributesW(name.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
      return notRegular();
    }
    return openFailure(error);
  }
  LockedFile locked(path, handle, state);
  BY_HANDLE_FILE_INFORMATION info{};
  if (sys().GetFileType(handle) != FILE_TYPE_DISK ||
      !sys().GetFileInformationByHandle(handle, &info) ||
      (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    return notRegular();
  }
  state.attributes = info.dwFileAttributes;
  const ReplaceExpected<std::wstring> finalPath = finalPathOf(handle);
  if (!finalPath.ok()) return finalPath.status();
  state.path = *finalPath;
  state.folder = state.path.substr(0, state.path.find_last_of(L'\\'));
  const ReplaceExpected<FileStamp> stamp = locked.stampNow();
  if (!stamp.ok()) return stamp.status();
  locked.stamp_ = *stamp;
  return locked;
}

// Lets go of the file while waiting for the lock: an open handle of a
// waiting run would make the holder's rename fail. Under the lock nobody
// replaces the file; it is opened again, and stillNamed() then makes sure
// the path still leads to the file the lock was taken for.
ReplaceExpected<bool> LockedFile::lockUntil(Deadline deadline) {
  if (state_->lock != nullptr) {  // the lock of a file that was replaced meanwhile
    sys().ReleaseMutex(state_->lock);
    sys().CloseHandle(std::exchange(state_->lock, nullptr));
  }
  HANDLE lock = openFileLock(state_->settings.tag, stamp_.identity);
  if (lock == nullptr) return systemFailure(ReplaceAction::lock, lastSystemError());
  closeNow(file_);
  // Rounded up: a wait cut to whole milliseconds must not give up before
  // the deadline.
  const auto left =
      std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
  const DWORD waited =
      sys().WaitForSingleObject(lock, static_cast<DWORD>(std::max<long long>(left.count(), 0)));
  if (waited != WAIT_OBJECT_0 && waited != WAIT_ABANDONED) {
    sys().CloseHandle(lock);
    return false;
  }
  state_->holdWhenOpened = true;
  ReplaceExpected<LockedFile> again = openNamed(*state_, name_);
  state_->holdWhenOpened = false;
  if (!again.ok()) {
    sys().ReleaseMutex(lock);
    sys().CloseHandle(lock);
    return again.status();
  }
  const FileStamp locked = stamp_;
  *this = std::move(*again);
  state_->lock = lock;
  stamp_ = locked;
  return true;
}

// By the final path, links resolved. Where that gives nothing, the page is
// gone only if the name the caller gave gives nothing either: under Wine a
// final path through some folders ('tr dot.', 'a*b?c') never opens again.
ReplaceExpected<FileIdentity> LockedFile::identityOfName() const {
  // Opened for nothing but its identity, sharing everything.
  HANDLE named = sys().CreateFileW(state_->path.c_str(), 0,
                                   FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                   OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (named == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    const bool gone =
        sys().GetFileAttributesW(toUtf16(name_).c_str()) == INVALID_FILE_ATTRIBUTES &&
        (GetLastError() == ERROR_FILE_NOT_FOUND || GetLastError() == ERROR_PATH_NOT_FOUND);
    return systemFailure(ReplaceAction::examine, static_cast<int>(error),
                         name_ + " (" + displayPath(state_->path) + ")",
                         gone ? ReplaceOutcome::notOpened : ReplaceOutcome::failed);
  }
  const std::optional<FileStamp> stamp = stampNowOf(named);
  const int error = lastSystemError();
  closeNow(named);
  if (!stamp) return systemFailure(ReplaceAction::examine, error);
  return stamp->identity;
}

// The final path is the file's own, links resolved, and is looked up anew
// by identityOfName(); Windows has no walk of its own to repeat.
ReplaceExpected<bool> LockedFile::pathLeadsHere() const {
  return true;
}

bool LockedFile::servesCachedAttributes() const {
  return false;
}

ReplaceExpected<FileStamp> LockedFile::stampNow() const {
  if (!held()) return systemFailure(ReplaceAction::examine, ERROR_INVALID_HANDLE);
  const std::optional<FileStamp> now = stampNowOf(file_);
  if (!now) return systemFailure(ReplaceAction::examine, lastSystemError());
  return *now;
}

bool LockedFile::held() const {
  return file_ != INVALID_HANDLE_VALUE;
}

// Windows has no folder to sync.
ReplaceStatus LockedFile::syncFolder() const {
  return ReplaceStatus::success();
}

// Windows refuses to rename over a read-only file (Wine does not, and
// would drop the attribute), so such a file is refused before anything is
// made.
ReplaceStatus LockedFile::allowsReplacement() const {
  if ((state_->attributes & FILE_ATTRIBUTE_READONLY) != 0) {
    return foundFailure(ReplaceReason::readOnly);
  }
  return ReplaceStatus::success();
}

bool LockedFile::movesAside() {
  return true;
}

// Under a name that no file has: the name drawn is taken only by a file
// of that very name, and another is drawn then.
LockedFile::MoveTry LockedFile::moveAside() {
  constexpr int kNamesToDraw = 100;
  for (int attempt = 0; attempt < kNamesToDraw; ++attempt) {
    std::array<unsigned char, kScratchRandomBytes> bytes{};
    randomBytes(bytes);
    const std::wstring aside =
        state_->folder + L"\\" +
        heldFormOf<wchar_t>(scratchPrefixOf(*state_) + scratchSuffix<wchar_t>(bytes),
                            scratchPrefixOf(*state_));
    if (moveByHandle(file_, aside)) {
      state_->aside = aside;
      return {Moved::moved, ReplaceStatus::success()};
    }
    const DWORD error = GetLastError();
    if (error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS) continue;
    // Under Wine the handle moves what its name gives, which a program
    // outside Wine may have moved away.
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) {
      return {Moved::refused, changedBy(ReplaceReason::movedWhileReplaced)};
    }
    const ReplaceStatus failure = systemFailure(ReplaceAction::replace, static_cast<int>(error));
    if (isSharingConflict(error)) return {Moved::refusedForNow, heldByAnotherProgram(failure)};
    return {Moved::refused, failure};
  }
  return {Moved::refused, foundFailure(ReplaceReason::noFreeName)};
}

ReplaceExpected<FileIdentity> LockedFile::identityMovedAside() const {
  HANDLE moved = sys().CreateFileW(
      state_->aside.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
      OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (moved == INVALID_HANDLE_VALUE) {
    return systemFailure(ReplaceAction::examine, lastSystemError(), displayPath(state_->aside));
  }
  const std::optional<FileStamp> stamp = stampNowOf(moved);
  const int error = lastSystemError();
  closeNow(moved);
  if (!stamp) return systemFailure(ReplaceAction::examine, error, displayPath(state_->aside));
  return stamp->identity;
}

// The move set its change time: what is compared from now on is the file
// as it is back at its name.
LockedFile::MoveTry LockedFile::putBack() {
  if (moveByHandle(file_, state_->path)) {
    state_->aside.clear();
    if (const ReplaceExpected<FileStamp> now = stampNow(); now.ok()) stamp_ = *now;
    return {Moved::moved, ReplaceStatus::success()};
  }
  const DWORD error = GetLastError();
  const ReplaceStatus failure = systemFailure(ReplaceAction::putBack, static_cast<int>(error));
  if (error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS) {
    return {Moved::nameTaken, failure};
  }
  return {isSharingConflict(error) ? Moved::refusedForNow : Moved::refused, failure};
}

// Removed at the handle's close, the last one: no other program may open
// it meanwhile, as none may delete or write it.
ReplaceStatus LockedFile::removeMovedAside() {
  FILE_DISPOSITION_INFO remove{TRUE};
  const bool removed =
      sys().SetFileInformationByHandle(file_, FileDispositionInfo, &remove, sizeof remove);
  const int error = lastSystemError();
  closeNow(file_);
  if (!removed) return systemFailure(ReplaceAction::replace, error, displayPath(state_->aside));
  return ReplaceStatus::success();
}

std::string LockedFile::movedAsideName() const {
  return displayPath(state_->aside);
}

ReplaceExpected<std::vector<std::string>> LockedFile::movedAsideBeside() const {
  const std::wstring prefix = scratchPrefixOf(*state_);
  const ReplaceExpected<std::vector<std::wstring>> names = scratchNamesIn(state_->folder, prefix);
  if (!names.ok()) return names.status();
  return movedAsideIn(state_->folder, prefix, *names);
}

namespace {

// A file at the name, which may have come since the name gave nothing: a
// run between its two moves gives it to its new page. A folder never
// comes that way.
bool givesAFile(const std::wstring& name) {
  const DWORD attributes = sys().GetFileAttributesW(name.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

}  // namespace

// Beside the name as the caller gave it: where that is a link, the files
// moved aside from what it led to lie beside that, and are not found. The
// name is looked at after the folder too: a run that ended its hand-over
// meanwhile removed what it moved aside once its new page had the name.
ReplaceExpected<LockedFile::MovedAside> LockedFile::movedAsideFrom(NativeState& state,
                                                                   const std::string& path) {
  const std::wstring name = toUtf16(path);
  if (givesAFile(name)) return MovedAside{true, {}};
  std::wstring full(GetFullPathNameW(name.c_str(), 0, nullptr, nullptr), L'\0');
  const DWORD length =
      GetFullPathNameW(name.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
  if (length == 0 || length >= full.size()) {
    return systemFailure(ReplaceAction::examine, lastSystemError());
  }
  full.resize(length);
  const std::size_t slash = full.find_last_of(L'\\');
  const std::wstring folder = full.substr(0, slash);
  const std::wstring prefix =
      scratchPrefix<wchar_t>(std::wstring_view(full).substr(slash + 1), state.settings.tag);
  const ReplaceExpected<std::vector<std::wstring>> names = scratchNamesIn(folder, prefix);
  if (!names.ok()) return names.status();
  MovedAside found{false, movedAsideIn(folder, prefix, *names)};
  found.openAgain = found.paths.empty() && givesAFile(name);
  return found;
}

void LockedFile::wasMovedAsideFrom(const std::string& path) {
  const std::wstring name = toUtf16(path);
  state_->aside = state_->path;
  state_->path = state_->folder + L"\\" + name.substr(name.find_last_of(L"\\/") + 1);
  name_ = path;
}
