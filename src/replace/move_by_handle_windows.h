#pragma once

// Moves an open file to another name through its own handle, which must
// have been opened with DELETE access. Windows moves the file the handle
// holds, whatever its old name gives by then; Wine moves what the name the
// handle last had gives (see the manual's platform table).

#include <windows.h>

#include <string>

// Replaces nothing, unless asked: fails with ERROR_ALREADY_EXISTS where
// `to` gives a file. GetLastError() tells why it failed.
bool moveByHandle(HANDLE file, const std::wstring& to, bool replacing = false);
