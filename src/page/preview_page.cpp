/*
 * Runs the page pass without a replacement. The page is opened by openRegularFile and read in
 * kReadBufferSize chunks by runShownPass into a DiscardSink, while the report or diff goes to the
 * console. previewed does the work and returns a Status, and previewPage wraps that Status in a
 * RewriteResult that has no warnings.
 */
#include "page/preview_page.h"

#include <memory>

#include "base/file_io.h"
#include "page/console_report.h"
#include "page/shown_pass.h"

namespace {

// The page, opened as a run opens it, read and closed.
class PageFile final : public PageSource {
 public:
  static Expected<std::unique_ptr<PageFile>> open(const std::string& path) {
    Expected<NativeFile> file = openRegularFile(path);
    if (!file.ok()) return file.status();
    return std::make_unique<PageFile>(*file, path);
  }
  PageFile(NativeFile file, std::string name) : file_(file), name_(std::move(name)) {}
  // Copies are deleted so that only one object closes the handle in its destructor.
  PageFile(const PageFile&) = delete;
  PageFile& operator=(const PageFile&) = delete;
  ~PageFile() { closeFile(file_); }

  Expected<std::size_t> read(std::span<char> buffer) override {
    return readSome(file_, buffer, name_);
  }

 private:
  NativeFile file_;
  std::string name_;
};

Status previewed(std::span<const PageEntry> entries, const RewriteSettings& settings,
                 std::FILE* console) {
  Expected<std::unique_ptr<PageFile>> page = PageFile::open(settings.pagePath);
  if (!page.ok()) return page.status();
  ConsoleReport report(console, entries, settings.showDiff);
  const PassShowing showing =
      showingOf(entries, report, settings.showDiff ? console : nullptr, settings.pagePath);
  // The header comes only after the page has opened, so a page that cannot be opened prints
  // nothing before its failure.
  report.header();
  const auto buffer = std::make_unique_for_overwrite<char[]>(kReadBufferSize);
  DiscardSink nowhere;
  const Expected<std::int64_t> markers =
      runShownPass(**page, nowhere, std::span<char>(buffer.get(), kReadBufferSize), showing);
  if (!markers.ok()) return markers.status();
  report.tellHeldReports();
  report.tellNotChanged(settings.pagePath);
  Status written = report.written();
  // A report that failed to arrive wins over a missing marker, so noMarkerFailure is returned only
  // when the report was written and the pass found zero markers.
  if (!written.ok() || *markers > 0) return written;
  return noMarkerFailure(settings.pagePath);
}

}  // namespace

RewriteResult previewPage(std::span<const PageEntry> entries, const RewriteSettings& settings,
                          std::FILE* console) {
  RewriteResult result;
  result.status = previewed(entries, settings, console);
  return result;
}
