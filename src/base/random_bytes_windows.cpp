// The system's preferred generator, which needs no provider opened first.

#include <windows.h>
// After windows.h, which it needs.
#include <bcrypt.h>

#include "base/random_bytes.h"
#include "base/random_fallback.h"

void randomBytes(std::span<unsigned char> bytes) {
  if (BCryptGenRandom(nullptr, bytes.data(), static_cast<ULONG>(bytes.size()),
                      BCRYPT_USE_SYSTEM_PREFERRED_RNG) < 0) {
    clockBytes(bytes, GetCurrentProcessId());
  }
}
