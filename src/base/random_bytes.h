#pragma once

// Bytes no other run can guess or repeat, for the scratch file's name.
// Never fails: where the system's generator cannot answer, the clock and
// the process number stand in (a name taken already is simply drawn again).

#include <span>

void randomBytes(std::span<unsigned char> bytes);
