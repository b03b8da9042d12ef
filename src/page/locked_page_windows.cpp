// The page on Windows: read through its own handle, opened to share
// reading, writing and deleting so that other programs are not locked out.
// Runs take turns through a named mutex keyed by the page's identity
// (volume serial number and file index), so every path to one page (a
// mapped drive, a SUBST drive, a UNC path) takes the same turn; it lives in
// the Global\ namespace, for all logon sessions, where the process may
// create it there, and in Local\ otherwise. It leaves no file and dies with
// its process, and an abandoned mutex counts as acquired.

#include "page/locked_page_windows.h"

#include <sddl.h>

#include <algorithm>
#include <cwchar>
#include <string>
#include <utility>

#include "base/os_error.h"
#include "page/retries_windows.h"

namespace {

// Anyone may wait for and release the lock, whoever created it first.
HANDLE createPageLock(const wchar_t* name) {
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

HANDLE openPageLock(const FileIdentity& page) {
  wchar_t name[96];
  for (const wchar_t* space : {L"Global", L"Local"}) {
    swprintf(name, 96, L"%ls\\addcursor-%08lx-%016llx", space,
             static_cast<unsigned long>(page.volume), static_cast<unsigned long long>(page.file));
    if (HANDLE lock = createPageLock(name)) return lock;
  }
  return nullptr;
}

void closeQuietly(HANDLE& handle) {
  if (handle != INVALID_HANDLE_VALUE && handle != nullptr) CloseHandle(handle);
  handle = INVALID_HANDLE_VALUE;
}

// The page's path with every link resolved, of whatever length: the call
// says how many units it needs when the buffer is short, and the path may
// grow between two calls if the page is moved meanwhile.
constexpr std::size_t kLongestPath = 32767;

Expected<std::wstring> finalPathOf(HANDLE handle, const std::string& pageName) {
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
        return osFailure("resolve", pageName, static_cast<int>(error));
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

// Shares reading, writing and deleting, so that other programs are not
// locked out. Only another program's hold is retried; missing rights are
// not.
DWORD openForReading(const std::wstring& name, HANDLE* handle) {
  return withRetries(isSharingConflict, [&] {
    *handle = CreateFileW(name.c_str(), GENERIC_READ,
                          FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                          OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    return *handle != INVALID_HANDLE_VALUE;
  });
}

}  // namespace

void LockedPage::DeleteNative::operator()(Native* native) const noexcept {
  delete native;
}

LockedPage::~LockedPage() {
  if (!native_) return;  // moved from
  closeQuietly(file_);
  if (native_->lock != nullptr) {
    ReleaseMutex(native_->lock);
    CloseHandle(native_->lock);
  }
}

Expected<LockedPage> LockedPage::openNamed(const std::string& path) {
  const std::wstring name = toUtf16(path);
  HANDLE handle = INVALID_HANDLE_VALUE;
  const DWORD error = openForReading(name, &handle);
  if (error != ERROR_SUCCESS) {
    const DWORD attributes = GetFileAttributesW(name.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
      return notARegularFile(path);
    }
    return osFailure("open", path, static_cast<int>(error), Status::Code::pageNotOpened);
  }
  LockedPage page(path, handle, FileStamp{}, std::unique_ptr<Native, DeleteNative>(new Native()));
  BY_HANDLE_FILE_INFORMATION info{};
  if (GetFileType(handle) != FILE_TYPE_DISK || !GetFileInformationByHandle(handle, &info) ||
      (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    return notARegularFile(path);
  }
  page.native_->attributes = info.dwFileAttributes;
  const Expected<std::wstring> finalPath = finalPathOf(handle, path);
  if (!finalPath.ok()) return finalPath.status();
  page.native_->path = *finalPath;
  page.native_->folder = page.native_->path.substr(0, page.native_->path.find_last_of(L'\\'));
  const Expected<FileStamp> stamp = page.stampNow();
  if (!stamp.ok()) return stamp.status();
  page.stamp_ = *stamp;
  return page;
}

// Lets go of the page while waiting for the lock: an open handle of a
// waiting run would make the holder's rename fail. Under the lock nobody
// replaces the page; it is opened again, and stillNamed() then makes sure
// the path still leads to the file the lock was taken for.
Expected<bool> LockedPage::lockUntil(Deadline deadline) {
  HANDLE lock = openPageLock(stamp_.identity);
  if (lock == nullptr) return osFailure("lock", name_, static_cast<int>(GetLastError()));
  closeQuietly(file_);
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
  Expected<LockedPage> again = openNamed(name_);
  if (!again.ok()) {
    ReleaseMutex(lock);
    CloseHandle(lock);
    return again.status();
  }
  const FileStamp locked = stamp_;
  *this = std::move(*again);
  native_->lock = lock;
  stamp_ = locked;
  return true;
}

Expected<FileIdentity> LockedPage::identityOfName() const {
  // Opened for nothing but its identity, sharing everything.
  HANDLE named =
      CreateFileW(native_->path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                  nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (named == INVALID_HANDLE_VALUE) {
    return osFailure("examine", name_, static_cast<int>(GetLastError()));
  }
  const std::optional<FileIdentity> identity = identityOf(named);
  const DWORD error = GetLastError();
  CloseHandle(named);
  if (!identity) return osFailure("examine", name_, static_cast<int>(error));
  return *identity;
}

Expected<FileStamp> LockedPage::stampNow() const {
  if (!held()) return osFailure("examine", name_, ERROR_INVALID_HANDLE);
  return stampOf(file_, name_);
}

// A rename over a file fails while any handle is open on it, ours too.
void LockedPage::letGoForRename() {
  closeQuietly(file_);
}

// By the final path: the name the lock was taken for, links resolved.
Status LockedPage::openAgain() {
  if (held()) return Status::success();
  HANDLE handle = INVALID_HANDLE_VALUE;
  const DWORD error = openForReading(native_->path, &handle);
  if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) {
    return Status::failure(Status::Code::pageChanged,
                           name_ +
                               " was moved or removed by another program while it was being "
                               "replaced");
  }
  if (error != ERROR_SUCCESS) return osFailure("open", name_, static_cast<int>(error));
  file_ = handle;
  return Status::success();
}

bool LockedPage::held() const {
  return file_ != INVALID_HANDLE_VALUE;
}

// MOVEFILE_WRITE_THROUGH and the rename by handle reach the disk before
// they return; Windows has no folder to sync.
Status LockedPage::syncFolder() const {
  return Status::success();
}
