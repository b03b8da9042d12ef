/*
 * Lists each call once as a row of an X-macro: its result type, name, parenthesized parameters,
 * parenthesized arguments and the value it returns when it fails. The parentheses keep each list's
 * commas inside a single macro argument. ADDCURSOR_SYSTEM_CALLS joins the POSIX rows and, when
 * enabled, the Linux rows. system_calls.h expands that list into the SystemCalls fields, and
 * system_calls_posix.cpp expands it into default lambdas calling ::name, both in row order, so
 * every lambda lands on the field of its own name. A row added here therefore gets its field and
 * its default at once.
 */
#pragma once

// The calls of the POSIX replacement (see system_calls.h), those of
// POSIX.1-2008 and flock, and, in a build with Linux's own sources
// (ADDCURSOR_LINUX_CALLS), Linux's own: renameat2, the ioctls of block
// sharing and file flags, fallocate, sync_file_range, statx, fstatfs and
// the extended attributes on descriptors.

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#if ADDCURSOR_LINUX_CALLS
#include <sys/vfs.h>
#include <sys/xattr.h>
#endif

// clang-format off
#define ADDCURSOR_POSIX_CALLS(CALL)                                                              \
  CALL(int, open, (const char* path, int flags, mode_t mode), (path, flags, mode), -1)           \
  CALL(int, openat, (int folder, const char* name, int flags, mode_t mode),                     \
       (folder, name, flags, mode), -1)                                                         \
  CALL(int, close, (int fd), (fd), -1)                                                          \
  CALL(ssize_t, read, (int fd, void* buffer, size_t size), (fd, buffer, size), -1)              \
  CALL(ssize_t, pread, (int fd, void* buffer, size_t size, off_t offset),                       \
       (fd, buffer, size, offset), -1)                                                          \
  CALL(ssize_t, write, (int fd, const void* bytes, size_t size), (fd, bytes, size), -1)         \
  CALL(int, fstat, (int fd, struct stat* info), (fd, info), -1)                                 \
  CALL(int, fstatat, (int folder, const char* name, struct stat* info, int flags),              \
       (folder, name, info, flags), -1)                                                         \
  CALL(int, fcntl, (int fd, int command, int argument), (fd, command, argument), -1)            \
  CALL(int, flock, (int fd, int operation), (fd, operation), -1)                                \
  CALL(int, ftruncate, (int fd, off_t length), (fd, length), -1)                                \
  CALL(off_t, lseek, (int fd, off_t offset, int whence), (fd, offset, whence), -1)              \
  CALL(int, fsync, (int fd), (fd), -1)                                                          \
  CALL(int, renameat, (int fromFolder, const char* from, int toFolder, const char* to),         \
       (fromFolder, from, toFolder, to), -1)                                                    \
  CALL(int, linkat,                                                                             \
       (int fromFolder, const char* from, int toFolder, const char* to, int flags),             \
       (fromFolder, from, toFolder, to, flags), -1)                                             \
  CALL(int, unlinkat, (int folder, const char* name, int flags), (folder, name, flags), -1)     \
  CALL(ssize_t, readlinkat, (int folder, const char* name, char* buffer, size_t size),          \
       (folder, name, buffer, size), -1)                                                        \
  CALL(int, fchown, (int fd, uid_t owner, gid_t group), (fd, owner, group), -1)                 \
  CALL(int, fchmod, (int fd, mode_t mode), (fd, mode), -1)                                      \
  CALL(DIR*, fdopendir, (int fd), (fd), nullptr)                                                \
  CALL(struct dirent*, readdir, (DIR* folder), (folder), nullptr)                               \
  CALL(int, closedir, (DIR* folder), (folder), -1)                                              \
  CALL(char*, realpath, (const char* path, char* resolved), (path, resolved), nullptr)          \
  CALL(uid_t, geteuid, (), (), static_cast<uid_t>(-1))                                          \
  CALL(int, ioctl, (int fd, unsigned long request, unsigned long argument),                     \
       (fd, request, argument), -1)

#if ADDCURSOR_LINUX_CALLS
#define ADDCURSOR_LINUX_CALLS_OF(CALL)                                                           \
  CALL(int, renameat2,                                                                          \
       (int fromFolder, const char* from, int toFolder, const char* to, unsigned flags),        \
       (fromFolder, from, toFolder, to, flags), -1)                                             \
  CALL(int, fallocate, (int fd, int mode, off_t offset, off_t length),                          \
       (fd, mode, offset, length), -1)                                                          \
  CALL(int, sync_file_range, (int fd, off64_t offset, off64_t length, unsigned flags),          \
       (fd, offset, length, flags), -1)                                                         \
  CALL(int, statx,                                                                              \
       (int folder, const char* name, int flags, unsigned mask, struct statx* info),            \
       (folder, name, flags, mask, info), -1)                                                   \
  CALL(int, fstatfs, (int fd, struct statfs* info), (fd, info), -1)                             \
  CALL(ssize_t, flistxattr, (int fd, char* list, size_t size), (fd, list, size), -1)            \
  CALL(ssize_t, fgetxattr, (int fd, const char* name, void* value, size_t size),                \
       (fd, name, value, size), -1)                                                             \
  CALL(int, fsetxattr, (int fd, const char* name, const void* value, size_t size, int flags),   \
       (fd, name, value, size, flags), -1)                                                      \
  CALL(int, fremovexattr, (int fd, const char* name), (fd, name), -1)
#else
// Without the Linux build this list adds no rows, so SystemCalls has no renameat2, statx or the
// other Linux fields. Code naming sys().renameat2 then fails to compile instead of reaching a call
// the table lacks.
#define ADDCURSOR_LINUX_CALLS_OF(CALL)
#endif

// POSIX rows come first and Linux rows after, and the struct's fields and kOriginal's initializers
// both follow this one order. For the variadic open, openat, fcntl and ioctl, the rows fix the
// optional argument. The default lambda always passes a mode to open and openat, an int to fcntl
// and an unsigned long to ioctl, so every caller must supply that value even when the flags or
// command ignore it.
#define ADDCURSOR_SYSTEM_CALLS(CALL) ADDCURSOR_POSIX_CALLS(CALL) ADDCURSOR_LINUX_CALLS_OF(CALL)
// clang-format on
