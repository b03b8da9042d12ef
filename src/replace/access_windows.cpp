/*
 * Walks both DACLs' entries in step through GetAce; each pair must share a size before memcmp, so
 * it never reads past either entry, and a failed GetAce counts as different.
 */
#include "replace/access_windows.h"

#include <cstring>

bool sameAccess(PACL a, PACL b) {
  if (a == nullptr || b == nullptr) return a == b;
  if (a->AceCount != b->AceCount) return false;
  for (WORD index = 0; index < a->AceCount; ++index) {
    void* first = nullptr;
    void* second = nullptr;
    if (!GetAce(a, index, &first) || !GetAce(b, index, &second)) return false;
    const WORD size = static_cast<ACE_HEADER*>(first)->AceSize;
    if (size != static_cast<ACE_HEADER*>(second)->AceSize ||
        std::memcmp(first, second, size) != 0) {
      return false;
    }
  }
  return true;
}
