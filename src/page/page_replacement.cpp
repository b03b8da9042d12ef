// The part of the page replacement that is the same on every platform: the
// order of the steps of open() and the object's lifetime. Each step is
// given by the platform's own source file.

#include "page/page_replacement.h"

PageReplacement::PageReplacement() = default;

PageReplacement::~PageReplacement() {
  discard();
}

Status PageReplacement::open(const std::string& pagePath, const ReplacementSettings& settings) {
  discard();
  const auto deadline = std::chrono::steady_clock::now() + settings.lockTimeout;
  for (bool stillThePage = false; !stillThePage;) {
    Status status = lockPage(pagePath, settings, deadline, &stillThePage);
    if (status.ok() && !stillThePage && std::chrono::steady_clock::now() >= deadline) {
      status = Status::failure(Status::Code::failed,
                               "cannot lock " + pagePath +
                                   ": it kept being replaced by another program; try again later");
    }
    if (!status.ok()) {
      state_.reset();
      return status;
    }
  }
  // Only the holder of the lock creates scratch files, so any that exist
  // now were left by killed runs.
  const Status status = startScratch();
  if (!status.ok()) {
    discard();
  }
  return status;
}
