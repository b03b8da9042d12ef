#pragma once

// What the Windows scratch file is created with.

#include <windows.h>

#include "page/page_metadata.h"

struct PageMetadata::Native {
  PSECURITY_DESCRIPTOR security = nullptr;  // the page's DACL and its flags
  PACL access = nullptr;                    // within security
  DWORD attributes = 0;                     // the page's file attributes

  Native() = default;
  Native(const Native&) = delete;
  Native& operator=(const Native&) = delete;
  ~Native() { LocalFree(security); }
};
