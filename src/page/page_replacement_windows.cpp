// The page replacement on Windows. The page is read through its own handle,
// opened to share reading, writing and deleting so that other programs are
// not locked out, and closed before the replacement (a rename over a file
// fails while any handle is open on it). The scratch file is created with
// CREATE_NEW beside the page, flushed and closed with every result checked,
// and renamed over the page in one step: by handle with POSIX semantics
// where the system supports it, otherwise by MoveFileExW with
// MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH. Never delete-then-
// rename, never ReplaceFileW (which may move the old page away before the
// new one is in place). Runs take turns through a named mutex keyed by the
// page's final path: it leaves no file and dies with its process, and an
// abandoned mutex counts as acquired.

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cwctype>
#include <thread>
#include <utility>
#include <vector>

#include "page/page_replacement.h"

namespace {

std::string narrow(const std::wstring& wide) {
  if (wide.empty()) return {};
  const int size = WideCharToMultiByte(CP_ACP, 0, wide.data(), static_cast<int>(wide.size()),
                                       nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(size), '\0');
  WideCharToMultiByte(CP_ACP, 0, wide.data(), static_cast<int>(wide.size()), out.data(), size,
                      nullptr, nullptr);
  return out;
}

std::wstring widen(const std::string& text) {
  if (text.empty()) return {};
  const int size =
      MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring out(static_cast<std::size_t>(size), L'\0');
  MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), out.data(), size);
  return out;
}

// For messages: without the "\\?\" prefix of final paths.
std::string displayPath(const std::wstring& path) {
  return narrow(path.starts_with(L"\\\\?\\") ? path.substr(4) : path);
}

// Errors that mean another program (a scanner, an indexer, an editor) holds
// the file for a moment: access denied, sharing and lock violations.
bool isTransient(DWORD error) {
  return error == ERROR_ACCESS_DENIED || error == ERROR_SHARING_VIOLATION ||
         error == ERROR_LOCK_VIOLATION;
}

// Retries an operation that failed for a transient reason, for about two
// seconds in all.
template <typename Operation>
DWORD withRetries(Operation operation) {
  DWORD pause = 10;
  DWORD waited = 0;
  for (;;) {
    if (operation()) return ERROR_SUCCESS;
    const DWORD error = GetLastError();
    if (!isTransient(error) || waited >= 2000) return error;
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

// Read by the console control handler, which runs on its own thread.
wchar_t gArmedScratchPath[MAX_PATH * 4];
std::atomic<bool> gScratchArmed{false};

BOOL WINAPI removeScratchOnInterrupt(DWORD) {
  if (gScratchArmed.exchange(false)) {
    DeleteFileW(gArmedScratchPath);
  }
  return FALSE;  // let the default handler end the process
}

std::wstring lockNameFor(std::wstring finalPath) {
  std::transform(finalPath.begin(), finalPath.end(), finalPath.begin(),
                 [](wchar_t c) { return static_cast<wchar_t>(std::towlower(c)); });
  std::uint64_t hash = 1469598103934665603ull;  // FNV-1a
  for (const wchar_t c : finalPath) {
    hash = (hash ^ static_cast<std::uint64_t>(c)) * 1099511628211ull;
  }
  wchar_t name[64];
  swprintf(name, 64, L"Local\\addcursor-%016llx", static_cast<unsigned long long>(hash));
  return name;
}

}  // namespace

std::string describeOsError(int errorCode) {
  char* text = nullptr;
  const DWORD length = FormatMessageA(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, static_cast<DWORD>(errorCode), 0, reinterpret_cast<char*>(&text), 0, nullptr);
  std::string message = length > 0 ? std::string(text, length) : "";
  LocalFree(text);
  while (!message.empty() && (message.back() == '\n' || message.back() == '\r' ||
                              message.back() == ' ' || message.back() == '.')) {
    message.pop_back();
  }
  if (message.empty()) {
    message = "Windows error " + std::to_string(errorCode);
  }
  return message;
}

struct PageReplacement::State {
  std::string pageName;   // as the caller named it, for messages
  std::wstring pagePath;  // the final path, links resolved
  std::wstring folder;
  std::wstring scratchPath;
  BY_HANDLE_FILE_INFORMATION pageInfo{};
  HANDLE page = INVALID_HANDLE_VALUE;
  HANDLE scratch = INVALID_HANDLE_VALUE;
  HANDLE lock = nullptr;

  ~State() {
    closeQuietly(scratch);
    closeQuietly(page);
    if (lock != nullptr) {
      ReleaseMutex(lock);
      CloseHandle(lock);
    }
  }

  Status openPage();
  Status takeLock(DWORD timeoutMs);
  void sweepLeftovers() const;
  Status createScratch();
  std::wstring scratchPrefix() const {
    return L"." + pagePath.substr(pagePath.find_last_of(L'\\') + 1) + L".addcursor-";
  }
  Status failure(const char* action, const std::wstring& path, DWORD error) const {
    return osFailure(action, displayPath(path), static_cast<int>(error));
  }
};

Status PageReplacement::State::openPage() {
  const std::wstring name = widen(pageName);
  HANDLE handle = INVALID_HANDLE_VALUE;
  const DWORD error = withRetries([&] {
    handle = CreateFileW(name.c_str(), GENERIC_READ,
                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    return handle != INVALID_HANDLE_VALUE;
  });
  if (error != ERROR_SUCCESS) {
    return osFailure("open", pageName, static_cast<int>(error), Status::Code::pageNotOpened);
  }
  page = handle;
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
  lock = CreateMutexW(nullptr, FALSE, lockNameFor(pagePath).c_str());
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

void PageReplacement::State::sweepLeftovers() const {
  WIN32_FIND_DATAW found;
  const std::wstring prefix = folder + L"\\" + scratchPrefix();
  HANDLE search = FindFirstFileW((prefix + L"*").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return;
  do {
    DeleteFileW((folder + L"\\" + found.cFileName).c_str());
  } while (FindNextFileW(search, &found));
  FindClose(search);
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
    if (path.size() + 1 > std::size(gArmedScratchPath)) {
      return failure("create a scratch file in", folder, ERROR_FILENAME_EXCED_RANGE);
    }
    HANDLE handle = CreateFileW(path.c_str(), GENERIC_WRITE | DELETE, FILE_SHARE_DELETE, nullptr,
                                CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
      const DWORD error = GetLastError();
      if (error == ERROR_FILE_EXISTS) continue;
      return failure("create a scratch file in", folder, error);
    }
    scratch = handle;
    scratchPath = path;
    std::copy(path.c_str(), path.c_str() + path.size() + 1, gArmedScratchPath);
    gScratchArmed = true;
    return Status();
  }
  return failure("create a scratch file in", folder, ERROR_FILE_EXISTS);
}

PageReplacement::PageReplacement() = default;
PageReplacement::~PageReplacement() {
  discard();
}
PageReplacement::PageReplacement(PageReplacement&& other) noexcept = default;
PageReplacement& PageReplacement::operator=(PageReplacement&& other) noexcept {
  if (this != &other) {
    discard();
    state_ = std::move(other.state_);
  }
  return *this;
}

Status PageReplacement::open(const std::string& pagePath, const ReplacementSettings& settings) {
  discard();
  static const bool handlerInstalled = SetConsoleCtrlHandler(removeScratchOnInterrupt, TRUE);
  (void)handlerInstalled;
  const auto deadline = std::chrono::steady_clock::now() + settings.lockTimeout;
  for (;;) {
    // Learn the page's final path, then let go of the page while waiting
    // for the lock: an open handle of a waiting run would make the holder's
    // rename fail.
    state_ = std::make_unique<State>();
    state_->pageName = pagePath;
    Status status = state_->openPage();
    if (status.ok()) {
      closeQuietly(state_->page);
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      status = state_->takeLock(static_cast<DWORD>(std::max<long long>(left.count(), 0)));
    }
    // Under the lock nobody replaces the page; reopen it and make sure the
    // path still leads to the file the lock was taken for.
    const std::wstring lockedPath = state_->pagePath;
    if (status.ok()) {
      status = state_->openPage();
    }
    if (!status.ok()) {
      state_.reset();
      return status;
    }
    if (state_->pagePath == lockedPath) break;
  }
  state_->sweepLeftovers();
  Status status = state_->createScratch();
  if (!status.ok()) {
    state_.reset();
  }
  return status;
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

Status PageReplacement::commit() {
  State& state = *state_;
  if (!FlushFileBuffers(state.scratch)) {
    return abandon(state.failure("write", state.scratchPath, GetLastError()));
  }
  closeQuietly(state.page);

  DWORD error = withRetries([&] { return renameByHandle(state.scratch, state.pagePath); });
  const bool renamed = error == ERROR_SUCCESS;
  if (!renamed && isTransient(error)) {
    return abandon(osFailure("replace", state.pageName, static_cast<int>(error)));
  }
  if (renamed) {
    gScratchArmed = false;
  }
  const HANDLE scratch = std::exchange(state.scratch, INVALID_HANDLE_VALUE);
  if (!CloseHandle(scratch)) {
    error = GetLastError();
    if (!renamed) {
      return abandon(state.failure("write", state.scratchPath, error));
    }
  }
  if (!renamed) {
    // The system cannot rename by handle; the file is closed, so move it.
    error = withRetries([&] {
      return MoveFileExW(state.scratchPath.c_str(), state.pagePath.c_str(),
                         MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
    });
    if (error != ERROR_SUCCESS) {
      return abandon(osFailure("replace", state.pageName, static_cast<int>(error)));
    }
    gScratchArmed = false;
  }
  state.scratchPath.clear();
  state_.reset();
  return Status();
}

void PageReplacement::discard() noexcept {
  if (!state_) return;
  closeQuietly(state_->scratch);
  if (!state_->scratchPath.empty()) {
    gScratchArmed = false;
    DeleteFileW(state_->scratchPath.c_str());
  }
  state_.reset();
}
