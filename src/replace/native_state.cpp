// What every platform's native state offers alike, written once over
// whichever of them this build has.

#include "replace/native_state.h"

#ifdef _WIN32
#include "replace/native_state_windows.h"
#else
#include "replace/native_state_posix.h"
#endif

void NativeStateDeleter::operator()(NativeState* state) const noexcept {
  delete state;
}

NativeStatePtr makeNativeState(const ReplacementSettings& settings) {
  return NativeStatePtr(new NativeState(settings));
}

const ReplacementSettings& settingsOf(const NativeState& state) {
  return state.settings;
}
