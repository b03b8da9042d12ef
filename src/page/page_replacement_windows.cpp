// The page replacement on Windows. The page is read through its own handle,
// opened to share reading, writing and deleting so that other programs are
// not locked out, and closed before the replacement (a rename over a file
// fails while any handle is open on it). The scratch file is created with
// CREATE_NEW beside the page, shared with nobody (so no other run's sweep can
// delete it), given the page's DACL and file attributes at once, flushed and
// closed with every result checked, and renamed over the page in one step:
// by handle with POSIX semantics where the system supports it, otherwise by
// MoveFileExW with MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH. Never
// delete-then-rename, never ReplaceFileW (which may move the old page away
// before the new one is in place). Runs take turns through a named mutex
// keyed by the page's identity (volume serial number and file index), so
// every path to one page (a mapped drive, a SUBST drive, a UNC path) takes
// the same turn; it lives in the Global\ namespace, for all logon sessions,
// where the process may create it there, and in Local\ otherwise. It leaves
// no file and dies with its process, and an abandoned mutex counts as
// acquired.

#include <windows.h>
// After windows.h, which they need.
#include <aclapi.h>
#include <sddl.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <cwctype>
#include <thread>
#include <utility>
#include <vector>

#include "console/wide_text_windows.h"
#include "page/os_error.h"
#include "page/page_replacement.h"
#include "page/scratch_name.h"

namespace {

// For messages: without the "\\?\" prefix of final paths.
std::string displayPath(const std::wstring& path) {
  return toUtf8(path.starts_with(L"\\\\?\\") ? path.substr(4) : path);
}

// Errors that mean another program (a scanner, an indexer, an editor) holds
// the file for a moment.
bool isSharingConflict(DWORD error) {
  return error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION;
}

// A rename over a file that another program holds open fails with "access
// denied" as well; the page's own rights were checked when it was opened.
bool isHeldByAnother(DWORD error) {
  return isSharingConflict(error) || error == ERROR_ACCESS_DENIED;
}

// Retries an operation that failed for a passing reason, for about two
// seconds in all. Any other failure ends it at once.
template <typename Operation>
DWORD withRetries(bool (*passing)(DWORD), Operation operation) {
  DWORD pause = 10;
  DWORD waited = 0;
  for (;;) {
    if (operation()) return ERROR_SUCCESS;
    const DWORD error = GetLastError();
    if (!passing(error) || waited >= 2000) return error;
    Sleep(pause);
    waited += pause;
    pause = std::min<DWORD>(pause * 2, 250);
  }
}

void closeQuietly(HANDLE& handle) {
  if (handle != INVALID_HANDLE_VALUE && handle != nullptr) {
    CloseHandle(handle);
  }
  handle = INVALID_HANDLE_VALUE;
}

// Shared with the console control handler, which runs on its own thread.
// The main thread holds gCleanupLock while it creates, renames or removes
// the scratch file, and keeps it from just before the rename to the end of
// the process: a Ctrl-C then waits, and the run ends with its own status.
SRWLOCK gCleanupLock = SRWLOCK_INIT;
HANDLE gArmedScratch = INVALID_HANDLE_VALUE;

// Ends the process as Ctrl-C should, with a failure status (under Wine the
// default handler exits with 0). TerminateProcess, not ExitProcess: the
// main thread may hold the C runtime's locks.
BOOL WINAPI removeScratchOnInterrupt(DWORD) {
  AcquireSRWLockExclusive(&gCleanupLock);
  if (gArmedScratch != INVALID_HANDLE_VALUE) {
    FILE_DISPOSITION_INFO remove{TRUE};
    SetFileInformationByHandle(gArmedScratch, FileDispositionInfo, &remove, sizeof remove);
  }
  TerminateProcess(GetCurrentProcess(), STATUS_CONTROL_C_EXIT);
  return TRUE;
}

// The generator's random part: twelve lowercase hexadecimal digits.
constexpr std::wstring_view kScratchAlphabet = L"0123456789abcdef";
constexpr std::size_t kScratchRandomLength = 12;

bool sameAccess(PACL a, PACL b) {
  if (a == nullptr || b == nullptr) return a == b;
  if (a->AceCount != b->AceCount) return false;
  for (WORD index = 0; index < a->AceCount; ++index) {
    void* first = nullptr;
    void* second = nullptr;
    if (!GetAce(a, index, &first) || !GetAce(b, index, &second)) return false;
    const WORD size = static_cast<ACE_HEADER*>(first)->AceSize;
    if (size != static_cast<ACE_HEADER*>(second)->AceSize ||
        std::memcmp(first, second, size) != 0) {
      return false;
    }
  }
  return true;
}

// Installed as the program starts, so that a Ctrl-C that comes before the
// page is opened also ends the run with a failure status.
[[maybe_unused]] const bool gInterruptHandlerInstalled =
    SetConsoleCtrlHandler(removeScratchOnInterrupt, TRUE) != 0;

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

HANDLE openPageLock(const BY_HANDLE_FILE_INFORMATION& page) {
  wchar_t name[96];
  for (const wchar_t* space : {L"Global", L"Local"}) {
    swprintf(name, 96, L"%ls\\addcursor-%08lx-%08lx%08lx", space,
             static_cast<unsigned long>(page.dwVolumeSerialNumber),
             static_cast<unsigned long>(page.nFileIndexHigh),
             static_cast<unsigned long>(page.nFileIndexLow));
    if (HANDLE lock = createPageLock(name)) return lock;
  }
  return nullptr;
}

}  // namespace

struct PageReplacement::State {
  std::string pageName;   // as the caller named it, for messages
  std::wstring pagePath;  // the final path, links resolved
  std::wstring folder;
  std::wstring scratchPath;
  BY_HANDLE_FILE_INFORMATION pageInfo{};
  PSECURITY_DESCRIPTOR pageSecurity = nullptr;  // the page's DACL and its flags
  PACL pageAccess = nullptr;                    // within pageSecurity
  HANDLE page = INVALID_HANDLE_VALUE;
  HANDLE scratch = INVALID_HANDLE_VALUE;
  HANDLE lock = nullptr;

  ~State() {
    closeQuietly(scratch);
    closeQuietly(page);
    LocalFree(pageSecurity);
    if (lock != nullptr) {
      ReleaseMutex(lock);
      CloseHandle(lock);
    }
  }

  Status openPage();
  Status examinePage();
  Status takeLock(DWORD timeoutMs);
  Status sweepLeftovers() const;
  Status createScratch();
  DWORD createScratchAt(const std::wstring& path, PSECURITY_DESCRIPTOR security);
  Status takePageAccess();
  Status replacePage();
  Status replaceFailure(DWORD error) const;
  std::wstring scratchPrefix() const {
    return ::scratchPrefix<wchar_t>(
        std::wstring_view(pagePath).substr(pagePath.find_last_of(L'\\') + 1));
  }
  Status failure(const char* action, const std::wstring& path, DWORD error) const {
    return osFailure(action, displayPath(path), static_cast<int>(error));
  }
};

Status PageReplacement::State::openPage() {
  const std::wstring name = toUtf16(pageName);
  HANDLE handle = INVALID_HANDLE_VALUE;
  // Only another program's hold passes; missing rights do not.
  const DWORD error = withRetries(isSharingConflict, [&] {
    handle = CreateFileW(name.c_str(), GENERIC_READ,
                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    return handle != INVALID_HANDLE_VALUE;
  });
  if (error != ERROR_SUCCESS) {
    const DWORD attributes = GetFileAttributesW(name.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
      return Status::failure(Status::Code::pageNotOpened,
                             "cannot open " + pageName + ": it is not a regular file");
    }
    return osFailure("open", pageName, static_cast<int>(error), Status::Code::pageNotOpened);
  }
  page = handle;
  return examinePage();
}

Status PageReplacement::State::examinePage() {
  BY_HANDLE_FILE_INFORMATION& info = pageInfo;
  if (GetFileType(page) != FILE_TYPE_DISK || !GetFileInformationByHandle(page, &info) ||
      (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    return Status::failure(Status::Code::pageNotOpened,
                           "cannot open " + pageName + ": it is not a regular file");
  }
  if ((info.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0) {
    return Status::failure(Status::Code::failed,
                           "cannot replace " + pageName + ": the page is read-only");
  }
  wchar_t finalPath[MAX_PATH * 4];
  const DWORD length = GetFinalPathNameByHandleW(page, finalPath, MAX_PATH * 4,
                                                 FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
  if (length == 0 || length >= MAX_PATH * 4) {
    return osFailure("resolve", pageName, static_cast<int>(GetLastError()));
  }
  pagePath.assign(finalPath, length);
  folder = pagePath.substr(0, pagePath.find_last_of(L'\\'));
  return Status();
}

Status PageReplacement::State::takeLock(DWORD timeoutMs) {
  lock = openPageLock(pageInfo);
  if (lock == nullptr) {
    return osFailure("lock", pageName, static_cast<int>(GetLastError()));
  }
  const DWORD waited = WaitForSingleObject(lock, timeoutMs);
  if (waited == WAIT_OBJECT_0 || waited == WAIT_ABANDONED) {
    return Status();
  }
  CloseHandle(lock);
  lock = nullptr;
  return Status::failure(
      Status::Code::failed,
      "cannot lock " + pageName + ": another run kept it locked for too long; try again later");
}

// A scratch file of a live run is shared with nobody, so deleting it fails;
// only those of killed runs go.
Status PageReplacement::State::sweepLeftovers() const {
  WIN32_FIND_DATAW found;
  const std::wstring prefix = scratchPrefix();
  HANDLE search = FindFirstFileW((folder + L"\\" + prefix + L"*").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    return error == ERROR_FILE_NOT_FOUND ? Status() : failure("list the folder", folder, error);
  }
  do {
    if (isScratchName<wchar_t>(found.cFileName, prefix, kScratchAlphabet, kScratchRandomLength)) {
      DeleteFileW((folder + L"\\" + found.cFileName).c_str());
    }
  } while (FindNextFileW(search, &found));
  const DWORD error = GetLastError();
  FindClose(search);
  return error == ERROR_NO_MORE_FILES ? Status() : failure("list the folder", folder, error);
}

Status PageReplacement::State::createScratch() {
  static std::atomic<unsigned> counter{0};
  for (int attempt = 0; attempt < 100; ++attempt) {
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    wchar_t suffix[32];
    swprintf(suffix, 32, L"%08lx%04x",
             static_cast<unsigned long>(now.LowPart ^ GetCurrentProcessId()), counter++ & 0xFFFF);
    const std::wstring path = folder + L"\\" + scratchPrefix() + suffix;
    const DWORD error = createScratchAt(path, nullptr);
    if (error == ERROR_SUCCESS) return takePageAccess();
    if (error != ERROR_FILE_EXISTS) return failure("create a scratch file in", folder, error);
  }
  return failure("create a scratch file in", folder, ERROR_FILE_EXISTS);
}

// Shared with nobody, with the attributes that describe the page rather
// than its state, and armed for the interrupt handler.
DWORD PageReplacement::State::createScratchAt(const std::wstring& path,
                                              PSECURITY_DESCRIPTOR security) {
  const DWORD kept = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE |
                     FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;
  SECURITY_ATTRIBUTES attributes{sizeof attributes, security, FALSE};
  AcquireSRWLockExclusive(&gCleanupLock);
  const HANDLE handle =
      CreateFileW(path.c_str(), GENERIC_WRITE | DELETE | READ_CONTROL, 0, &attributes, CREATE_NEW,
                  (pageInfo.dwFileAttributes & kept) | FILE_ATTRIBUTE_NORMAL, nullptr);
  const DWORD error = handle == INVALID_HANDLE_VALUE ? GetLastError() : ERROR_SUCCESS;
  if (handle != INVALID_HANDLE_VALUE) {
    scratch = gArmedScratch = handle;
    scratchPath = path;
  }
  ReleaseSRWLockExclusive(&gCleanupLock);
  return error;
}

// Most pages have just the access that a new file in their folder gets.
// One that differs (a private page, say) has its scratch file made again,
// empty still, with the page's own security descriptor, so that no byte of
// it is ever readable by more accounts than the page.
Status PageReplacement::State::takePageAccess() {
  PSECURITY_DESCRIPTOR scratchSecurity = nullptr;
  PACL scratchAccess = nullptr;
  const DWORD error = GetSecurityInfo(scratch, SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr,
                                      nullptr, &scratchAccess, nullptr, &scratchSecurity);
  const bool same = error == ERROR_SUCCESS && sameAccess(scratchAccess, pageAccess);
  LocalFree(scratchSecurity);
  if (same || pageSecurity == nullptr) return Status();
  const std::wstring path = scratchPath;
  AcquireSRWLockExclusive(&gCleanupLock);
  closeQuietly(scratch);
  gArmedScratch = INVALID_HANDLE_VALUE;
  DeleteFileW(path.c_str());
  scratchPath.clear();
  ReleaseSRWLockExclusive(&gCleanupLock);
  const DWORD created = createScratchAt(path, pageSecurity);
  return created == ERROR_SUCCESS ? Status() : failure("create a scratch file in", folder, created);
}

void PageReplacement::DeleteState::operator()(State* state) const noexcept {
  delete state;
}

// Learns the page's identity, then lets go of the page while waiting for
// the lock: an open handle of a waiting run would make the holder's rename
// fail.
Status PageReplacement::lockPage(const std::string& pagePath, const ReplacementSettings&,
                                 std::chrono::steady_clock::time_point deadline,
                                 bool* stillThePage) {
  state_.reset(new State());
  state_->pageName = pagePath;
  Status status = state_->openPage();
  const BY_HANDLE_FILE_INFORMATION locked = state_->pageInfo;
  if (status.ok()) {
    closeQuietly(state_->page);
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    status = state_->takeLock(static_cast<DWORD>(std::max<long long>(left.count(), 0)));
  }
  // Under the lock nobody replaces the page; reopen it and make sure the
  // path still leads to the file the lock was taken for.
  if (status.ok()) {
    status = state_->openPage();
  }
  const BY_HANDLE_FILE_INFORMATION& now = state_->pageInfo;
  *stillThePage = now.dwVolumeSerialNumber == locked.dwVolumeSerialNumber &&
                  now.nFileIndexHigh == locked.nFileIndexHigh &&
                  now.nFileIndexLow == locked.nFileIndexLow;
  return status;
}

Status PageReplacement::startScratch() {
  State& state = *state_;
  GetSecurityInfo(state.page, SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr,
                  &state.pageAccess, nullptr, &state.pageSecurity);
  const Status status = state.sweepLeftovers();
  return status.ok() ? state.createScratch() : status;
}

Status PageReplacement::read(std::span<char> buffer, std::size_t* got) {
  DWORD count = 0;
  const DWORD wanted = static_cast<DWORD>(std::min<std::size_t>(buffer.size(), 1u << 30));
  if (!ReadFile(state_->page, buffer.data(), wanted, &count, nullptr)) {
    return osFailure("read", state_->pageName, static_cast<int>(GetLastError()));
  }
  *got = count;
  return Status();
}

Status PageReplacement::write(std::string_view bytes) {
  while (!bytes.empty()) {
    DWORD count = 0;
    const DWORD wanted = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 30));
    if (!WriteFile(state_->scratch, bytes.data(), wanted, &count, nullptr)) {
      return state_->failure("write", state_->scratchPath, GetLastError());
    }
    bytes.remove_prefix(count);
  }
  return Status();
}

Status PageReplacement::unchanged() const {
  const BY_HANDLE_FILE_INFORMATION& before = state_->pageInfo;
  BY_HANDLE_FILE_INFORMATION now{};
  if (!GetFileInformationByHandle(state_->page, &now)) {
    return osFailure("examine", state_->pageName, static_cast<int>(GetLastError()));
  }
  if (now.nFileSizeHigh != before.nFileSizeHigh || now.nFileSizeLow != before.nFileSizeLow ||
      CompareFileTime(&now.ftLastWriteTime, &before.ftLastWriteTime) != 0) {
    return Status::failure(Status::Code::pageChanged,
                           state_->pageName + " was changed by another program while it was read");
  }
  return Status();
}

std::uint64_t PageReplacement::linkCount() const {
  return state_->pageInfo.nNumberOfLinks;
}

namespace {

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

// Renames by handle with POSIX semantics: the old page stays valid for
// anyone reading it, and the name switches atomically.
bool renameByHandle(HANDLE file, const std::wstring& target) {
  const std::size_t nameBytes = target.size() * sizeof(wchar_t);
  std::vector<char> buffer(sizeof(RenameInfoEx) + nameBytes);
  auto* info = reinterpret_cast<RenameInfoEx*>(buffer.data());
  info->Flags = kRenameReplaceIfExists | kRenamePosixSemantics;
  info->RootDirectory = nullptr;
  info->FileNameLength = static_cast<DWORD>(nameBytes);
  std::copy(target.begin(), target.end(), info->FileName);
  return SetFileInformationByHandle(file, kFileRenameInfoEx, info,
                                    static_cast<DWORD>(buffer.size())) != 0;
}

}  // namespace

// Block cloning on ReFS (FSCTL_DUPLICATE_EXTENTS_TO_FILE) would be the
// counterpart; until it is built, every byte of the page is written.
Status PageReplacement::sharePagePrefix(std::uint64_t, bool* shared) {
  *shared = false;
  return Status();
}

Status PageReplacement::State::replaceFailure(DWORD error) const {
  Status status = osFailure("replace", pageName, static_cast<int>(error));
  if (isHeldByAnother(error)) {
    status = Status::failure(
        Status::Code::failed,
        status.message() + " (another program holds the page open; close it and try again)");
  }
  return status;
}

// Called with gCleanupLock held.
Status PageReplacement::State::replacePage() {
  DWORD error = withRetries(isHeldByAnother, [&] { return renameByHandle(scratch, pagePath); });
  const bool renamed = error == ERROR_SUCCESS;
  if (!renamed && isHeldByAnother(error)) {
    return replaceFailure(error);
  }
  gArmedScratch = INVALID_HANDLE_VALUE;
  if (!CloseHandle(std::exchange(scratch, INVALID_HANDLE_VALUE)) && !renamed) {
    return failure("write", scratchPath, GetLastError());
  }
  if (!renamed) {
    // The system cannot rename by handle; the file is closed, so move it.
    error = withRetries(isHeldByAnother, [&] {
      return MoveFileExW(scratchPath.c_str(), pagePath.c_str(),
                         MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
    });
    if (error != ERROR_SUCCESS) {
      return replaceFailure(error);
    }
  }
  scratchPath.clear();
  return Status();
}

Status PageReplacement::commit() {
  State& state = *state_;
  if (!FlushFileBuffers(state.scratch)) {
    return abandon(state.failure("write", state.scratchPath, GetLastError()));
  }
  closeQuietly(state.page);

  // Kept for good once the page is replaced: a Ctrl-C then waits, and the
  // run ends with its status.
  AcquireSRWLockExclusive(&gCleanupLock);
  const Status status = state.replacePage();
  if (!status.ok()) {
    ReleaseSRWLockExclusive(&gCleanupLock);
    return abandon(status);
  }
  state_.reset();
  return status;
}

void PageReplacement::discard() noexcept {
  if (!state_) return;
  AcquireSRWLockExclusive(&gCleanupLock);
  closeQuietly(state_->scratch);
  gArmedScratch = INVALID_HANDLE_VALUE;
  if (!state_->scratchPath.empty()) {
    DeleteFileW(state_->scratchPath.c_str());
  }
  ReleaseSRWLockExclusive(&gCleanupLock);
  state_.reset();
}
