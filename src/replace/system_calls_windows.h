#pragma once

// The calls of the Windows replacement (see system_calls.h): the Win32
// file, folder, mutex and security calls it makes, with what each returns
// when it fails (the reason then in GetLastError(), or, for
// GetSecurityInfo, the result itself).

#include <windows.h>
// After windows.h, which they need.
#include <aclapi.h>
#include <sddl.h>

// clang-format off
#define ADDCURSOR_SYSTEM_CALLS(CALL)                                                             \
  CALL(HANDLE, CreateFileW,                                                                     \
       (LPCWSTR name, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security,                 \
        DWORD disposition, DWORD flags, HANDLE model),                                          \
       (name, access, share, security, disposition, flags, model), INVALID_HANDLE_VALUE)        \
  CALL(BOOL, CloseHandle, (HANDLE handle), (handle), FALSE)                                     \
  CALL(BOOL, ReadFile, (HANDLE file, LPVOID buffer, DWORD size, LPDWORD read,                   \
                        LPOVERLAPPED at), (file, buffer, size, read, at), FALSE)                \
  CALL(BOOL, WriteFile, (HANDLE file, LPCVOID bytes, DWORD size, LPDWORD written,               \
                         LPOVERLAPPED at), (file, bytes, size, written, at), FALSE)             \
  CALL(BOOL, FlushFileBuffers, (HANDLE file), (file), FALSE)                                    \
  CALL(BOOL, SetFilePointerEx, (HANDLE file, LARGE_INTEGER to, PLARGE_INTEGER now,              \
                                DWORD method), (file, to, now, method), FALSE)                  \
  CALL(BOOL, SetEndOfFile, (HANDLE file), (file), FALSE)                                        \
  CALL(DWORD, GetFileType, (HANDLE file), (file), FILE_TYPE_UNKNOWN)                            \
  CALL(BOOL, GetFileInformationByHandle, (HANDLE file, LPBY_HANDLE_FILE_INFORMATION info),      \
       (file, info), FALSE)                                                                     \
  CALL(BOOL, GetFileInformationByHandleEx,                                                      \
       (HANDLE file, FILE_INFO_BY_HANDLE_CLASS kind, LPVOID info, DWORD size),                  \
       (file, kind, info, size), FALSE)                                                         \
  CALL(BOOL, SetFileInformationByHandle,                                                        \
       (HANDLE file, FILE_INFO_BY_HANDLE_CLASS kind, LPVOID info, DWORD size),                  \
       (file, kind, info, size), FALSE)                                                         \
  CALL(DWORD, GetFinalPathNameByHandleW, (HANDLE file, LPWSTR path, DWORD size, DWORD flags),   \
       (file, path, size, flags), 0)                                                            \
  CALL(DWORD, GetFileAttributesW, (LPCWSTR name), (name), INVALID_FILE_ATTRIBUTES)              \
  CALL(BOOL, MoveFileExW, (LPCWSTR from, LPCWSTR to, DWORD flags), (from, to, flags), FALSE)    \
  CALL(BOOL, DeleteFileW, (LPCWSTR name), (name), FALSE)                                        \
  CALL(HANDLE, FindFirstFileW, (LPCWSTR pattern, LPWIN32_FIND_DATAW found), (pattern, found),   \
       INVALID_HANDLE_VALUE)                                                                    \
  CALL(BOOL, FindNextFileW, (HANDLE search, LPWIN32_FIND_DATAW found), (search, found), FALSE)  \
  CALL(BOOL, FindClose, (HANDLE search), (search), FALSE)                                       \
  CALL(HANDLE, CreateMutexExW, (LPSECURITY_ATTRIBUTES security, LPCWSTR name, DWORD flags,      \
                                DWORD access), (security, name, flags, access), nullptr)        \
  CALL(DWORD, WaitForSingleObject, (HANDLE object, DWORD milliseconds), (object, milliseconds), \
       WAIT_FAILED)                                                                             \
  CALL(BOOL, ReleaseMutex, (HANDLE mutex), (mutex), FALSE)                                      \
  CALL(BOOL, OpenProcessToken, (HANDLE process, DWORD access, PHANDLE token),                  \
       (process, access, token), FALSE)                                                         \
  CALL(BOOL, GetTokenInformation,                                                               \
       (HANDLE token, TOKEN_INFORMATION_CLASS which, LPVOID information, DWORD size,             \
        PDWORD needed), (token, which, information, size, needed), FALSE)                      \
  CALL(BOOL, ConvertStringSecurityDescriptorToSecurityDescriptorW,                              \
       (LPCWSTR text, DWORD revision, PSECURITY_DESCRIPTOR* descriptor, PULONG size),           \
       (text, revision, descriptor, size), FALSE)                                               \
  CALL(DWORD, GetSecurityInfo,                                                                  \
       (HANDLE object, SE_OBJECT_TYPE type, SECURITY_INFORMATION which, PSID* owner,            \
        PSID* group, PACL* access, PACL* audit, PSECURITY_DESCRIPTOR* descriptor),              \
       (object, type, which, owner, group, access, audit, descriptor),                          \
       static_cast<DWORD>(error))
// clang-format on
