#pragma once

// What the operating system calls an open file: a descriptor on POSIX
// systems, a HANDLE on Windows. Only the platform's own sources look
// inside it; everything else passes it along.

#ifdef _WIN32
using NativeFile = void*;  // HANDLE
#else
using NativeFile = int;
#endif
