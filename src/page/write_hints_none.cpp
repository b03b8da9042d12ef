// Where the system offers neither hint in a form that keeps the file's
// size (posix_fallocate extends it): the page is written as it comes.

#include "page/write_hints.h"

void reserveSpace(NativeFile, std::uint64_t) {}

void startWriteback(NativeFile, std::uint64_t, std::uint64_t) {}
