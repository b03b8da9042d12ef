#pragma once

// A replacement as its caller makes it, for the library's own tests: open
// the target, read it whole, write what `rewrite` makes of it, commit.

#include <cstdint>
#include <functional>
#include <string>

#include "replace/replacement.h"

using Rewrite = std::function<std::string(const std::string&)>;

// What one replacement came to: open()'s failure, or commit()'s outcome.
struct Attempt {
  Committed done;
  std::string read;  // what the replacement read of the target
  bool opened = false;
  std::uint64_t links = 0;  // the names the target had, as the replacement saw
};

Attempt replaceOnce(const std::string& path, const Rewrite& rewrite,
                    const ReplacementSettings& settings = {});

// As the tool does: a replacement that finds the target changed is made
// again, up to `tries` times in all. The notices of every try.
struct Settled {
  Attempt last;
  int tries = 0;
  std::vector<ReplaceNotice> notices;
};
Settled replaceUntilSettled(const std::string& path, const Rewrite& rewrite, int tries = 5,
                            const ReplacementSettings& settings = {});

// The rewrite the tests use: the content marked as new.
std::string markedNew(const std::string& old);

// Whether the notices hold one of this kind.
bool hasNotice(const std::vector<ReplaceNotice>& notices, ReplaceNotice::Kind kind);
