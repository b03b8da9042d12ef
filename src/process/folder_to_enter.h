#pragma once

// The folder a run is told to work in (-C DIR), checked before anything
// else, so that a folder that is no folder, or one the process may not
// enter, is said as such rather than as a page that cannot be opened.

#include <string>

#include "base/status.h"

// Fails, naming the folder as given and the system's reason, where it does
// not exist, is no folder, or may not be entered. Per platform.
Status checkFolderToEnter(const std::string& folder);
