#pragma once

#include <sys/stat.h>

#include "base/file_stamp.h"

// The stamp that fstat or fstatat gave, for the POSIX sources that have
// one already.
FileStamp stampFrom(const struct stat& info);
