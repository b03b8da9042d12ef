/*
 * Destroying the POSIX native state closes its held folder descriptor.
 */
#include "replace/native_state_posix.h"

#include "replace/file_calls.h"

NativeState::~NativeState() {
  closeNow(folder);
}
