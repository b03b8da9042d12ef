#pragma once

// What the operating system calls an open file: a descriptor on POSIX
// systems, a HANDLE on Windows. Only the platform's own sources look
// inside it; everything else passes it along.

#include <cstdint>

#ifdef _WIN32
using NativeFile = void*;  // HANDLE
// INVALID_HANDLE_VALUE.
inline const NativeFile kNoFile = reinterpret_cast<NativeFile>(static_cast<std::intptr_t>(-1));
#else
using NativeFile = int;
inline constexpr NativeFile kNoFile = -1;
#endif
