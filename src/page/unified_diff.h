#pragma once

// The change a pass makes to the page, written as `diff -u OLD NEW` writes
// it: the two file lines, then hunks with three lines of context, a hunk
// header "@@ -l,s +l,s @@" each, and "\ No newline at end of file" after a
// last line without one. Hunks closer than seven unchanged lines are one.
//
// It is not an edit script searched for, as diff's is: the pass changes
// only the lines that hold a marker, each into the lines its entries make,
// and the diff says exactly that. Where diff would pair the lines in
// another way, which it may when an entry's lines repeat the lines around
// it, both are the same change and patch applies either.
//
// It streams: the old page's lines wait for their new lines, which come a
// read behind, and the open hunk is held until it closes; nothing else is.

#include <cstdint>
#include <cstdio>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "page/marker_substitution.h"
#include "page/page_pass.h"

class UnifiedDiff final : public SubstitutionSink {
 public:
  // label names both pages in the file lines, quoted there as diff quotes
  // a name, and in messages. lineFeedsPerMarker: how many line feeds all
  // the entries together put in a marker's place.
  UnifiedDiff(std::FILE* out, std::string label, std::int64_t lineFeedsPerMarker);

  // The old page's bytes, ahead of the new page's.
  void old(std::string_view bytes);
  // The new page's bytes.
  Status write(std::string_view bytes) override;
  void markerFound(std::int64_t) override {}
  // Both pages have ended: the last hunk is written.
  Status finish();

 private:
  // Bytes of one page not yet paired with the other's, taken from the
  // front. What was searched for line feeds is not searched again, so a
  // line of any length costs one search however many writes bring it.
  struct Pending {
    std::string bytes;
    std::size_t start = 0;
    std::size_t searched = 0;     // bytes after start searched for line feeds
    std::int64_t feedsFound = 0;  // how many they hold
    std::string_view view() const { return std::string_view(bytes).substr(start); }
    // Where the count-th line feed of the view ends, or npos.
    std::size_t afterLineFeeds(std::int64_t count);
    void take(std::size_t count);
  };

  void pairLines(bool atEnd);
  void unchanged(std::string_view line);
  void changed(std::string_view oldLine, std::string_view newLines);
  void openHunk();
  void endChange();
  void appendContext(std::size_t count);
  void closeHunk(std::size_t context);

  std::FILE* out_;
  std::string label_;
  std::int64_t lineFeedsPerMarker_;
  Pending old_;
  Pending new_;
  std::int64_t frontMarkers_ = -1;  // the markers of old_'s first line, once it is whole
  std::int64_t oldLines_ = 0;       // lines of each page passed so far
  std::int64_t newLines_ = 0;
  bool filesNamed_ = false;
  std::deque<std::string> before_;  // the unchanged lines before a hunk opens
  bool open_ = false;
  std::int64_t oldStart_ = 0, newStart_ = 0, oldCount_ = 0, newCount_ = 0;
  // The open hunk, up to its last change, in pieces that are moved in, not
  // copied: a changed line may be as long as the page.
  std::vector<std::string> body_;
  std::string removed_, added_;    // the change being made
  std::deque<std::string> after_;  // the unchanged lines after it
  bool outOfStep_ = false;         // an unchanged line that came out otherwise
};

// The page's bytes as the pass reads them go to the diff too.
class DiffedSource final : public PageSource {
 public:
  DiffedSource(PageSource& source, UnifiedDiff& diff) : source_(source), diff_(diff) {}
  Expected<std::size_t> read(std::span<char> buffer) override;

 private:
  PageSource& source_;
  UnifiedDiff& diff_;
};

// The new page goes into the scratch file and to the diff.
class DiffedSink final : public SubstitutionSink {
 public:
  DiffedSink(SubstitutionSink& page, UnifiedDiff& diff) : page_(page), diff_(diff) {}
  Status write(std::string_view bytes) override;
  void markerFound(std::int64_t line) override { page_.markerFound(line); }

 private:
  SubstitutionSink& page_;
  UnifiedDiff& diff_;
};
