/*
 * On destruction, releases and closes any taken mutex, then frees the security descriptor.
 */
#include "replace/native_state_windows.h"

#include "replace/system_calls.h"

NativeState::~NativeState() {
  if (lock != nullptr) {
    sys().ReleaseMutex(lock);
    sys().CloseHandle(lock);
  }
  LocalFree(security);
}
