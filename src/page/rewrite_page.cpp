#include "page/rewrite_page.h"

#include <memory>

#include "page/copy_with_substitution.h"

namespace {

RewriteResult failedWith(const Status& status) {
  RewriteResult result;
  result.outcome = status.code() == Status::Code::pageNotOpened
                       ? RewriteResult::Outcome::pageNotOpened
                       : RewriteResult::Outcome::failed;
  result.message = status.message();
  return result;
}

void printHeader(std::FILE* console, std::string_view entry) {
  std::fprintf(console, "Find:    %.*s\n", static_cast<int>(kMarker.size()), kMarker.data());
  std::fputs("Replace: ", console);
  std::fwrite(entry.data(), 1, entry.size(), console);
  std::fputc('\n', console);
}

}  // namespace

RewriteResult rewritePage(std::string_view entry, const RewriteSettings& settings,
                          std::FILE* console) {
  PageReplacement replacement;
  Status status = replacement.open(settings.pagePath, settings.replacement);
  if (!status.ok()) {
    return failedWith(status);
  }
  printHeader(console, entry);

  // One allocation per run; the pass itself allocates nothing. Left
  // uninitialised, so a small page touches only the memory it uses.
  const auto buffers = std::make_unique_for_overwrite<char[]>(kReadBufferSize + kWriteBufferSize);
  const std::span<char> all(buffers.get(), kReadBufferSize + kWriteBufferSize);
  std::int64_t markers = 0;
  status = copyWithSubstitution(replacement, kMarker, entry, all.first(kReadBufferSize),
                                all.subspan(kReadBufferSize), console, &markers);
  if (!status.ok()) {
    return failedWith(status);
  }
  if (markers == 0) {
    replacement.discard();
    RewriteResult result;
    result.outcome = RewriteResult::Outcome::noMarker;
    result.message = settings.pagePath + " holds no marker " + std::string(kMarker) +
                     "; nothing was added and the page was left as it was";
    return result;
  }
  status = replacement.commit();
  if (!status.ok()) {
    return failedWith(status);
  }
  RewriteResult result;
  result.outcome = RewriteResult::Outcome::rewritten;
  result.markersReplaced = markers;
  return result;
}
