// The scratch file on Windows: created with CREATE_NEW beside the page,
// shared with nobody (so no other run's sweep can delete it), with the
// page's DACL and attributes; flushed, and renamed over the page in one
// step: by handle with POSIX semantics where the system supports it,
// otherwise closed and moved by MoveFileExW with MOVEFILE_REPLACE_EXISTING
// | MOVEFILE_WRITE_THROUGH. Never delete-then-rename, never ReplaceFileW
// (which may move the old page away before the new one is in place).

#include <windows.h>
// After windows.h, which it needs.
#include <aclapi.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <cwchar>
#include <utility>
#include <vector>

#include "base/os_error.h"
#include "page/interrupt_cleanup.h"
#include "page/locked_page_windows.h"
#include "page/page_metadata_windows.h"
#include "page/retries_windows.h"
#include "page/scratch_file.h"
#include "page/scratch_name.h"

namespace {

std::wstring scratchPrefixOf(const LockedPage& page) {
  const std::wstring& path = page.native().path;
  return scratchPrefix<wchar_t>(std::wstring_view(path).substr(path.find_last_of(L'\\') + 1));
}

Status failure(const char* action, const std::wstring& path, DWORD error) {
  return osFailure(action, displayPath(path), static_cast<int>(error));
}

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

// Shared with nobody, with the attributes that describe the page rather
// than its state, and armed for interrupt cleanup.
HANDLE createArmed(const std::wstring& path, PSECURITY_DESCRIPTOR security, DWORD pageAttributes) {
  const DWORD kept = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE |
                     FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;
  SECURITY_ATTRIBUTES attributes{sizeof attributes, security, FALSE};
  InterruptHold hold;
  const HANDLE handle =
      CreateFileW(path.c_str(), GENERIC_WRITE | DELETE | READ_CONTROL, 0, &attributes, CREATE_NEW,
                  (pageAttributes & kept) | FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle != INVALID_HANDLE_VALUE) armCleanup(nullptr, {}, handle);
  return handle;
}

// Whether a file created in the folder got the page's access on its own,
// as most do.
bool hasAccessOf(HANDLE file, PACL pageAccess) {
  PSECURITY_DESCRIPTOR security = nullptr;
  PACL access = nullptr;
  const DWORD error = GetSecurityInfo(file, SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr,
                                      nullptr, &access, nullptr, &security);
  const bool same = error == ERROR_SUCCESS && sameAccess(access, pageAccess);
  LocalFree(security);
  return same;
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

// A rename over a file that another program holds open fails with "access
// denied" as well as with a sharing violation, and so does one the system
// refuses for good (no right to delete the page). Opening the page for
// deletion, sharing everything, tells them apart: it fails with a sharing
// violation while a program holds the page, is denied too when the refusal
// is for good, and succeeds when a program held it only for a moment (or,
// under Wine, holds it in a way only the rename minds). Only a refusal for
// good ends the retries at once, and only a sharing violation seen names
// another program.
struct RenameRefusal {
  const std::wstring& page;
  bool heldByAnother = false;
  bool lastPassed = false;  // the last failure was worth retrying

  bool passing(DWORD error) { return lastPassed = judge(error); }

 private:
  bool judge(DWORD error) {
    if (isSharingConflict(error)) return heldByAnother = true;
    if (error != ERROR_ACCESS_DENIED) return false;
    const HANDLE probe =
        CreateFileW(page.c_str(), DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (probe != INVALID_HANDLE_VALUE) {
      CloseHandle(probe);
      return true;
    }
    return heldByAnother = isSharingConflict(GetLastError());
  }
};

Status replaceFailure(const std::string& pageName, DWORD error, const RenameRefusal& refusal) {
  Status status = osFailure("replace", pageName, static_cast<int>(error));
  if (!refusal.heldByAnother) return status;
  return Status::failure(
      Status::Code::failed,
      status.message() + " (another program holds the page open; close it and try again)");
}

// Whether the open file is the one at path itself. Wine opens a Unix
// symbolic link through to its target even with
// FILE_FLAG_OPEN_REPARSE_POINT and shows neither a reparse point nor a
// second name, so only the path the system finds for the handle tells a
// link's target from the file named. A final path of any other length is
// not that path, so the buffer holds that one and no more.
bool isItself(HANDLE file, const std::wstring& path) {
  std::wstring found(path.size() + 1, L'\0');
  const DWORD length = GetFinalPathNameByHandleW(
      file, found.data(), static_cast<DWORD>(found.size()), FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
  return length == path.size() && found.compare(0, length, path) == 0;
}

// A leftover is a regular file of one name, the swept name itself; it is
// opened before it is deleted, through the same handle, so what is checked
// is what goes. A scratch file of a live run is shared with nobody, so that
// open fails. The name compared is the page's final folder and the name
// listed in it, exactly: a file that cannot be shown to be itself stays.
void removeIfLeftover(const std::wstring& path) {
  const HANDLE file =
      CreateFileW(path.c_str(), DELETE | FILE_READ_ATTRIBUTES, 0, nullptr, OPEN_EXISTING,
                  FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (file == INVALID_HANDLE_VALUE) return;
  BY_HANDLE_FILE_INFORMATION info;
  const DWORD notPlain = FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT;
  if (GetFileInformationByHandle(file, &info) && (info.dwFileAttributes & notPlain) == 0 &&
      info.nNumberOfLinks == 1 && isItself(file, path)) {
    FILE_DISPOSITION_INFO remove{TRUE};
    SetFileInformationByHandle(file, FileDispositionInfo, &remove, sizeof remove);
  }
  CloseHandle(file);
}

}  // namespace

struct ScratchFile::Native {
  std::wstring path;  // empty once kept or removed
};

void ScratchFile::DeleteNative::operator()(Native* native) const noexcept {
  delete native;
}

Status ScratchFile::sweepLeftovers(const LockedPage& page) {
  const std::wstring& folder = page.native().folder;
  const std::wstring prefix = scratchPrefixOf(page);
  WIN32_FIND_DATAW found;
  HANDLE search = FindFirstFileW((folder + L"\\" + prefix + L"*").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    return error == ERROR_FILE_NOT_FOUND ? Status() : failure("list the folder", folder, error);
  }
  do {
    if (isScratchName<wchar_t>(found.cFileName, prefix)) {
      removeIfLeftover(folder + L"\\" + found.cFileName);
    }
  } while (FindNextFileW(search, &found));
  const DWORD error = GetLastError();
  FindClose(search);
  return error == ERROR_NO_MORE_FILES ? Status() : failure("list the folder", folder, error);
}

// Most pages have just the access that a new file in their folder gets.
// One that differs (a private page, say) has its scratch file made again,
// empty still, with the page's own security descriptor, so that no byte of
// it is ever readable by more accounts than the page.
Expected<ScratchFile> ScratchFile::create(const LockedPage& page, const PageMetadata& metadata) {
  static std::atomic<unsigned> counter{0};
  const std::wstring& folder = page.native().folder;
  const PageMetadata::Native& kept = metadata.native();
  for (int attempt = 0; attempt < 100; ++attempt) {
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    const unsigned long mixed = now.LowPart ^ GetCurrentProcessId();
    const unsigned count = counter++;
    const std::array<unsigned char, kScratchRandomBytes> bytes = {
        static_cast<unsigned char>(mixed >> 24), static_cast<unsigned char>(mixed >> 16),
        static_cast<unsigned char>(mixed >> 8), static_cast<unsigned char>(mixed),
        static_cast<unsigned char>(count)};
    const std::wstring path =
        folder + L"\\" + scratchPrefixOf(page) + scratchSuffix<wchar_t>(bytes);
    HANDLE file = createArmed(path, nullptr, kept.attributes);
    if (file == INVALID_HANDLE_VALUE) {
      const DWORD error = GetLastError();
      if (error == ERROR_FILE_EXISTS) continue;
      return failure("create a scratch file in", folder, error);
    }
    if (!hasAccessOf(file, kept.access)) {
      {
        InterruptHold hold;
        CloseHandle(file);
        disarmCleanup();
        DeleteFileW(path.c_str());
      }
      file = createArmed(path, kept.security, kept.attributes);
      if (file == INVALID_HANDLE_VALUE) {
        return failure("create a scratch file in", folder, GetLastError());
      }
    }
    std::unique_ptr<Native, DeleteNative> native(new Native());
    native->path = path;
    return ScratchFile(file, displayPath(path), std::move(native));
  }
  return failure("create a scratch file in", folder, ERROR_FILE_EXISTS);
}

Expected<std::size_t> ScratchFile::writeSome(std::string_view bytes) {
  DWORD count = 0;
  const DWORD wanted = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 30));
  if (!WriteFile(file_, bytes.data(), wanted, &count, nullptr)) {
    return osFailure("write", name_, static_cast<int>(GetLastError()));
  }
  return std::size_t{count};
}

Status ScratchFile::truncateTo(std::uint64_t length) {
  LARGE_INTEGER at;
  at.QuadPart = static_cast<LONGLONG>(length);
  if (!SetFilePointerEx(file_, at, nullptr, FILE_BEGIN) || !SetEndOfFile(file_)) {
    return osFailure("truncate", name_, static_cast<int>(GetLastError()));
  }
  return Status();
}

Status ScratchFile::sync() {
  if (!FlushFileBuffers(file_)) return osFailure("write", name_, static_cast<int>(GetLastError()));
  return Status();
}

Status ScratchFile::keepAs(const LockedPage& page) {
  const std::wstring& target = page.native().path;
  RenameRefusal refusal{target};
  const auto passing = [&refusal](DWORD error) { return refusal.passing(error); };
  DWORD error = withRetries(passing, [&] { return renameByHandle(file_, target); });
  const bool renamed = error == ERROR_SUCCESS;
  // Retried to the end: the page stayed held. Any other failure may be a
  // system without renames by handle, which MoveFileExW still serves.
  if (!renamed && refusal.lastPassed) return replaceFailure(page.name(), error, refusal);
  disarmCleanup();
  if (!CloseHandle(std::exchange(file_, INVALID_HANDLE_VALUE)) && !renamed) {
    return osFailure("write", name_, static_cast<int>(GetLastError()));
  }
  if (!renamed) {
    // The system cannot rename by handle; the file is closed, so move it.
    error = withRetries(passing, [&] {
      return MoveFileExW(native_->path.c_str(), target.c_str(),
                         MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
    });
    if (error != ERROR_SUCCESS) return replaceFailure(page.name(), error, refusal);
  }
  native_->path.clear();
  return Status();
}

void ScratchFile::discard() noexcept {
  if (!native_) return;  // moved from
  InterruptHold hold;
  if (file_ != INVALID_HANDLE_VALUE) CloseHandle(file_);
  file_ = INVALID_HANDLE_VALUE;
  disarmCleanup();
  if (!native_->path.empty()) DeleteFileW(native_->path.c_str());
  native_->path.clear();
}
