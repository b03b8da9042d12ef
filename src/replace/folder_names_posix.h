#pragma once

// The names in the target's folder, listed through its descriptor: where
// the sweep looks for leftovers and a backup's number is found.

#include <string>
#include <vector>

#include "replace/native_state.h"
#include "replace/replacement.h"

ReplaceExpected<std::vector<std::string>> namesInFolder(const NativeState& state);
