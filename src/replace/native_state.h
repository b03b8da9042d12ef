#pragma once

// The platform's own state of one replacement: one struct per platform
// (native_state_posix.h, native_state_windows.h), as SQLite keeps one
// unixFile or winFile per open file. The concepts of a replacement, the
// locked file, its scratch file and its metadata, share it as plain
// members; only the platform's sources of those concepts look inside.

#include <memory>

#include "replace/replacement_settings.h"

struct NativeState;
struct NativeStateDeleter {
  void operator()(NativeState* state) const noexcept;
};
using NativeStatePtr = std::unique_ptr<NativeState, NativeStateDeleter>;

// A state that knows the settings and holds nothing yet.
NativeStatePtr makeNativeState(const ReplacementSettings& settings);
// The settings it was made with.
const ReplacementSettings& settingsOf(const NativeState& state);
