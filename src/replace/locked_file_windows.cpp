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
// After windows.h, which it needs.
#include <sddl.h>

#include <algorithm>
#include <array>
#include <cwchar>
#include <string>
#include <utility>
#include <vector>

#include "base/file_io.h"
#include "base/os_error.h"
#include "base/random_bytes.h"
#include "replace/aside_name_windows.h"
#include "replace/folder_names_windows.h"
#include "replace/locked_file.h"
#include "replace/move_by_handle_windows.h"
#include "replace/native_state_windows.h"
#include "replace/retries_windows.h"

namespace {

// Anyone may wait for and release the lock, whoever created it first.
HANDLE createFileLock(const wchar_t* name) {
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  ConvertStringSecurityDescriptorToSecurityDescriptorW(L"D:(A;;0x100001;;;WD)", SDDL_REVISION_1,
                                                       &descriptor, nullptr);
  SECURITY_ATTRIBUTES attributes{sizeof attributes, descriptor, FALSE};
  HANDLE lock = CreateMutexExW(descriptor != nullptr ? &attributes : nullptr, name, 0,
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

Expected<std::wstring> finalPathOf(HANDLE handle, const std::string& name) {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length =
        GetFinalPathNameByHandleW(handle, path.data(), static_cast<DWORD>(path.size()),
                                  FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (length == 0) {
      // Wine says "more data" without the size it needs: grow up to the
      // longest path the system has.
      const DWORD error = GetLastError();
      if (error != ERROR_MORE_DATA || path.size() > kLongestPath) {
        return osFailure("resolve", name, static_cast<int>(error));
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
    *handle = CreateFileW(name.c_str(), access, sharing, nullptr, OPEN_EXISTING,
                          FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    return *handle != INVALID_HANDLE_VALUE;
  });
}

Status openFailure(const std::string& path, DWORD error, const std::string& noun) {
  const Status failure =
      osFailure("open", path, static_cast<int>(error), Status::Code::pageNotOpened);
  return isSharingConflict(error) ? heldByAnotherProgram(failure, noun) : failure;
}

std::vector<std::string> movedAsideIn(const std::wstring& folder, const std::wstring& prefix,
                                      const std::vector<std::wstring>& names) {
  std::vector<std::string> moved;
  for (const std::wstring& name : names) {
    if (isAsideName<wchar_t>(name, prefix)) moved.push_back(displayPath(folder + L"\\" + name));
  }
  return moved;
}

}  // namespace

NativeState::~NativeState() {
  if (lock != nullptr) {
    ReleaseMutex(lock);
    CloseHandle(lock);
  }
  LocalFree(security);
}

Expected<LockedFile> LockedFile::openNamed(NativeState& state, const std::string& path) {
  const std::wstring name = toUtf16(path);
  HANDLE handle = INVALID_HANDLE_VALUE;
  const DWORD error = openForReading(name, state.holdWhenOpened, &handle);
  if (error != ERROR_SUCCESS) {
    const DWORD attributes = GetFileAttributesW(name.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
      return notARegularFile(path);
    }
    return openFailure(path, error, state.settings.noun);
  }
  LockedFile locked(path, handle, state);
  BY_HANDLE_FILE_INFORMATION info{};
  if (GetFileType(handle) != FILE_TYPE_DISK || !GetFileInformationByHandle(handle, &info) ||
      (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    return notARegularFile(path);
  }
  state.attributes = info.dwFileAttributes;
  const Expected<std::wstring> finalPath = finalPathOf(handle, path);
  if (!finalPath.ok()) return finalPath.status();
  state.path = *finalPath;
  state.folder = state.path.substr(0, state.path.find_last_of(L'\\'));
  const Expected<FileStamp> stamp = locked.stampNow();
  if (!stamp.ok()) return stamp.status();
  locked.stamp_ = *stamp;
  return locked;
}

// Lets go of the file while waiting for the lock: an open handle of a
// waiting run would make the holder's rename fail. Under the lock nobody
// replaces the file; it is opened again, and stillNamed() then makes sure
// the path still leads to the file the lock was taken for.
Expected<bool> LockedFile::lockUntil(Deadline deadline) {
  if (state_->lock != nullptr) {  // the lock of a file that was replaced meanwhile
    ReleaseMutex(state_->lock);
    CloseHandle(std::exchange(state_->lock, nullptr));
  }
  HANDLE lock = openFileLock(state_->settings.tag, stamp_.identity);
  if (lock == nullptr) return osFailure("lock", name_, static_cast<int>(GetLastError()));
  closeFile(file_);
  // Rounded up: a wait cut to whole milliseconds must not give up before
  // the deadline.
  const auto left =
      std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
  const DWORD waited =
      WaitForSingleObject(lock, static_cast<DWORD>(std::max<long long>(left.count(), 0)));
  if (waited != WAIT_OBJECT_0 && waited != WAIT_ABANDONED) {
    CloseHandle(lock);
    return false;
  }
  state_->holdWhenOpened = true;
  Expected<LockedFile> again = openNamed(*state_, name_);
  state_->holdWhenOpened = false;
  if (!again.ok()) {
    ReleaseMutex(lock);
    CloseHandle(lock);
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
Expected<FileIdentity> LockedFile::identityOfName() const {
  // Opened for nothing but its identity, sharing everything.
  HANDLE named =
      CreateFileW(state_->path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                  nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (named == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    const bool gone =
        GetFileAttributesW(toUtf16(name_).c_str()) == INVALID_FILE_ATTRIBUTES &&
        (GetLastError() == ERROR_FILE_NOT_FOUND || GetLastError() == ERROR_PATH_NOT_FOUND);
    return osFailure("examine", name_ + " (" + displayPath(state_->path) + ")",
                     static_cast<int>(error),
                     gone ? Status::Code::pageNotOpened : Status::Code::failed);
  }
  const std::optional<FileIdentity> identity = identityOf(named);
  const DWORD error = GetLastError();
  CloseHandle(named);
  if (!identity) return osFailure("examine", name_, static_cast<int>(error));
  return *identity;
}

Expected<FileStamp> LockedFile::stampNow() const {
  if (!held()) return osFailure("examine", name_, ERROR_INVALID_HANDLE);
  return stampOf(file_, name_);
}

// The file is moved aside, never renamed over: it is held to the end.
void LockedFile::letGoForRename() {}

Status LockedFile::openAgain() {
  return Status::success();
}

bool LockedFile::held() const {
  return file_ != INVALID_HANDLE_VALUE;
}

// Windows has no folder to sync.
Status LockedFile::syncFolder() const {
  return Status::success();
}

// Windows refuses to rename over a read-only file (Wine does not, and
// would drop the attribute), so such a file is refused before anything is
// made.
Status LockedFile::allowsReplacement() const {
  if ((state_->attributes & FILE_ATTRIBUTE_READONLY) != 0) {
    return Status::failure(Status::Code::failed, "cannot replace " + name_ + ": the " +
                                                     state_->settings.noun + " is read-only");
  }
  return Status::success();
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
        state_->folder + L"\\" + scratchPrefixOf(*state_) + asideSuffix<wchar_t>(bytes);
    if (moveByHandle(file_, aside)) {
      state_->aside = aside;
      return {Moved::moved, Status::success()};
    }
    const DWORD error = GetLastError();
    if (error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS) continue;
    // Under Wine the handle moves what its name gives, which a program
    // outside Wine may have moved away.
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) {
      return {Moved::refused,
              Status::failure(Status::Code::pageChanged,
                              name_ + " was moved or removed by another program while it was "
                                      "being replaced")};
    }
    const Status failure = osFailure("replace", name_, static_cast<int>(error));
    if (isSharingConflict(error)) {
      return {Moved::refusedForNow, heldByAnotherProgram(failure, state_->settings.noun)};
    }
    return {Moved::refused, failure};
  }
  return {Moved::refused, Status::failure(Status::Code::failed,
                                          "cannot move " + name_ +
                                              " aside to replace it: every name tried was taken")};
}

Expected<FileIdentity> LockedFile::identityMovedAside() const {
  const HANDLE moved = CreateFileW(
      state_->aside.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
      OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (moved == INVALID_HANDLE_VALUE) {
    return osFailure("examine", displayPath(state_->aside), static_cast<int>(GetLastError()));
  }
  const std::optional<FileIdentity> identity = identityOf(moved);
  const DWORD error = GetLastError();
  CloseHandle(moved);
  if (!identity) return osFailure("examine", displayPath(state_->aside), static_cast<int>(error));
  return *identity;
}

// The move set its change time: what is compared from now on is the file
// as it is back at its name.
LockedFile::MoveTry LockedFile::putBack() {
  if (moveByHandle(file_, state_->path)) {
    state_->aside.clear();
    if (const Expected<FileStamp> now = stampNow(); now.ok()) stamp_ = *now;
    return {Moved::moved, Status::success()};
  }
  const DWORD error = GetLastError();
  const Status failure = osFailure("put back", name_, static_cast<int>(error));
  if (error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS) {
    return {Moved::nameTaken, failure};
  }
  return {isSharingConflict(error) ? Moved::refusedForNow : Moved::refused, failure};
}

// Removed at the handle's close, the last one: no other program may open
// it meanwhile, as none may delete or write it.
Status LockedFile::removeMovedAside() {
  FILE_DISPOSITION_INFO remove{TRUE};
  const bool removed =
      SetFileInformationByHandle(file_, FileDispositionInfo, &remove, sizeof remove);
  const DWORD error = GetLastError();
  closeFile(file_);
  if (!removed) {
    return osFailure("remove the old " + state_->settings.noun + ", left as",
                     displayPath(state_->aside), static_cast<int>(error));
  }
  return Status::success();
}

std::string LockedFile::movedAsideName() const {
  return displayPath(state_->aside);
}

Expected<std::vector<std::string>> LockedFile::movedAsideBeside() const {
  const std::wstring prefix = scratchPrefixOf(*state_);
  const Expected<std::vector<std::wstring>> names = namesBeginningWith(state_->folder, prefix);
  if (!names.ok()) return names.status();
  return movedAsideIn(state_->folder, prefix, *names);
}

namespace {

// A file at the name, which may have come since the name gave nothing: a
// run between its two moves gives it to its new page. A folder never
// comes that way.
bool givesAFile(const std::wstring& name) {
  const DWORD attributes = GetFileAttributesW(name.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

}  // namespace

// Beside the name as the caller gave it: where that is a link, the files
// moved aside from what it led to lie beside that, and are not found. The
// name is looked at after the folder too: a run that ended its hand-over
// meanwhile removed what it moved aside once its new page had the name.
Expected<LockedFile::MovedAside> LockedFile::movedAsideFrom(NativeState& state,
                                                            const std::string& path) {
  const std::wstring name = toUtf16(path);
  if (givesAFile(name)) return MovedAside{true, {}};
  std::wstring full(GetFullPathNameW(name.c_str(), 0, nullptr, nullptr), L'\0');
  const DWORD length =
      GetFullPathNameW(name.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
  if (length == 0 || length >= full.size()) {
    return osFailure("examine", path, static_cast<int>(GetLastError()));
  }
  full.resize(length);
  const std::size_t slash = full.find_last_of(L'\\');
  const std::wstring folder = full.substr(0, slash);
  const std::wstring prefix =
      scratchPrefix<wchar_t>(std::wstring_view(full).substr(slash + 1), state.settings.tag);
  const Expected<std::vector<std::wstring>> names = namesBeginningWith(folder, prefix);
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
