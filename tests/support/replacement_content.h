#pragma once

// What a replacement gives to read, whole, for the tests that drive the
// replacement library in-process.

#include <gtest/gtest.h>

#include <string>

#include "replace/replacement.h"

inline std::string readAll(Replacement& replacement) {
  std::string content;
  char buffer[4096];
  for (;;) {
    const ReplaceExpected<std::size_t> got = replacement.read(buffer);
    EXPECT_TRUE(got.ok());
    if (!got.ok() || *got == 0) return content;
    content.append(buffer, *got);
  }
}
