#pragma once

#include <windows.h>

#include "base/file_stamp.h"

// The stamp that GetFileInformationByHandle and its FileBasicInfo gave,
// for the Windows sources that have them already. The change time comes
// from FileBasicInfo: a program can set the last write time back, not the
// change time.
FileStamp stampFrom(const BY_HANDLE_FILE_INFORMATION& info, const FILE_BASIC_INFO& basic);
