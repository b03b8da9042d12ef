#pragma once

// Stamps the file system may not serve from a cache. A network or FUSE
// file system may answer fstat with attributes it cached a second ago, so
// that another program's append through another path does not show; there
// Linux's statx with AT_STATX_FORCE_SYNC asks the server or the FUSE
// daemon again (fresh_stamps_linux.cpp). Elsewhere (fresh_stamps_none.cpp)
// the plain fstat and fstatat give what the system knows.

#include <optional>
#include <string>

#include "base/file_stamp.h"

// The open file as the file system shows it now, or nullopt (errno says
// why).
std::optional<FileStamp> freshStampOf(int fd);
// What a name of the folder gives now, its link not followed.
std::optional<FileStamp> freshStampAt(int folder, const std::string& name);

// Whether the file's file system may serve cached or remote attributes
// (FUSE, NFS, SMB, Ceph, 9p, AFS), so that a change may not show in its
// stamp at once and only its bytes tell; false where it cannot be told.
bool mayServeCachedAttributes(int fd);
