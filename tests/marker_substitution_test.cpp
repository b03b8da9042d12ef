/*
 * Checks that MarkerSubstitution, fed a page in pieces of any size, gives the same bytes and
 * marker line numbers as referenceSubstitution run on the whole page. The stream helper cuts a
 * page into fixed-size slices and feeds them in order to one MarkerSubstitution with a
 * CollectingSink. It then calls finish. Fixed pages, a long page, random pages and
 * self-overlapping markers are all compared this way. countLineFeeds and a sink that fails after
 * one write are tested on their own.
 */
#include "page/marker_substitution.h"

#include <gtest/gtest.h>

#include <random>

#include "support/gallery_pages.h"
#include "support/substitution_reference.h"

namespace {

using namespace std::string_literals;

// The entry ends with the marker text the pages use, so each marker comes out as [ENTRY] followed
// by the marker itself, as the expected bytes of the line-number test show.
constexpr std::string_view kEntry = "[ENTRY]<!--new-->";

using Output = SubstitutionOutput;

Output reference(std::string_view page, std::string_view marker, std::string_view entry) {
  return referenceSubstitution(page, marker, entry);
}

// Slices are chunkSize bytes except the last, so chunk 3 on a 10-byte page feeds 3, 3, 3 and 1
// bytes. An empty page gets no feed, only finish.
Output stream(std::string_view page, std::size_t chunkSize, std::string_view marker = kMarkerText) {
  CollectingSink sink;
  MarkerSubstitution substitution(marker, kEntry);
  for (std::size_t at = 0; at < page.size(); at += chunkSize) {
    EXPECT_TRUE(substitution.feed(page.substr(at, chunkSize), sink).ok());
  }
  EXPECT_TRUE(substitution.finish(sink).ok());
  // One recorded line per marker found, so the count must equal the number of lines the sink
  // collected.
  EXPECT_EQ(substitution.markersFound(), static_cast<std::int64_t>(sink.output.lines.size()));
  return sink.output;
}

// Covers the empty page, markers at start and end, and markers cut off at the end. It also covers
// prefixes that restart inside themselves, near-misses by spacing or case, CR line ends, and NUL
// bytes kept by the s suffix.
const std::string kPages[] = {
    "",
    "no marker here\n",
    "<!--new-->",
    "<!--new-->\n",
    "line 0\n<!--new-->\nline 2\n",
    "a<!--new-->b<!--new-->c\n",
    "<!--new--><!--new-->",
    "<!--ne",
    "<!--new-",
    "<<!--new-->",
    "<!--<!--new-->",
    "<!--new--<!--new-->",
    "<!-- new -->\n<!--NEW-->\n",
    "1\r\n2\r\n<!--new-->\r\n4\r\n",
    "cr\rcr\r<!--new-->",
    "nul\0<!--new-->\0\x1A"s,
    "last line without end <!--new-->",
    "\n\n\n\n\n\n\n\n\n\n\n<!--new-->\n\n",
};

TEST(MarkerSubstitution, AgreesWithTheWholePageVersionForEveryChunkSize) {
  for (const std::string& page : kPages) {
    const Output expected = reference(page, kMarkerText, kEntry);
    // Chunk sizes reach one past the page length, so a single feed larger than the page is covered
    // too. For the empty page only chunk 1 runs.
    for (std::size_t chunk = 1; chunk <= page.size() + 1; ++chunk) {
      EXPECT_EQ(stream(page, chunk), expected) << "page '" << page << "' chunk " << chunk;
    }
  }
}

TEST(MarkerSubstitution, ReportsZeroBasedLineNumbersAndKeepsTextAroundMarkers) {
  const Output out = stream("first <!--new--> x <!--new-->\nsecond\n<!--new-->", 4);
  EXPECT_EQ(out.lines, (std::vector<std::int64_t>{0, 0, 2}));
  EXPECT_EQ(out.bytes, "first [ENTRY]<!--new--> x [ENTRY]<!--new-->\nsecond\n[ENTRY]<!--new-->");
}

TEST(MarkerSubstitution, FindsMarkersInLongLinesAcrossEveryChunkEdge) {
  std::string page(10000, 'x');
  page += "<!--new-->";
  page += std::string(5000, 'y') + "\n" + std::string(3, 'z') + "<!--new-->";
  const Output expected = reference(page, kMarkerText, kEntry);
  ASSERT_EQ(expected.lines, (std::vector<std::int64_t>{0, 1}));
  // The first marker starts at offset 10000, so chunk 10003 splits it after its third byte. Sizes
  // 9, 10 and 11 sit around the marker's ten bytes.
  for (std::size_t chunk : {1u, 7u, 9u, 10u, 11u, 4094u, 4095u, 4096u, 10003u}) {
    EXPECT_EQ(stream(page, chunk), expected) << "chunk " << chunk;
  }
}

TEST(MarkerSubstitution, RandomPagesAgreeWithTheWholePageVersion) {
  // A fixed seed gives the same pages on every run, so a failure repeats.
  std::mt19937 random(20261213);
  // The pieces are marker fragments, so random joins often form or nearly form a marker across a
  // chunk edge.
  const std::string_view pieces[] = {"<",          "!",  "-", "new",     "<!--",
                                     "<!--new-->", "\n", "a", "<!--new-"};
  for (int round = 0; round < 2000; ++round) {
    std::string page;
    const int length = static_cast<int>(random() % 40);
    for (int i = 0; i < length; ++i) {
      page += pieces[random() % std::size(pieces)];
    }
    const std::size_t chunk = 1 + random() % 24;
    ASSERT_EQ(stream(page, chunk), reference(page, kMarkerText, kEntry)) << page << " / " << chunk;
  }
}

TEST(MarkerSubstitution, SelfOverlappingMarkersAreMatchedLeftmostWithoutOverlap) {
  // Not the gallery's marker, but the held-back logic must not depend on
  // the marker having no repeated prefix.
  for (const std::string_view marker : {"aab", "aaa", "abab"}) {
    for (const std::string_view page :
         {"aaab", "aaaab", "aaaaaaa", "ababab", "aabaab", "abaabab"}) {
      const Output expected = reference(page, marker, kEntry);
      for (std::size_t chunk = 1; chunk <= page.size(); ++chunk) {
        EXPECT_EQ(stream(page, chunk, marker), expected)
            << marker << " in " << page << " chunk " << chunk;
      }
    }
  }
}

TEST(MarkerSubstitution, CountsLineFeedsInAnyRunAndAlignment) {
  // Long runs of line feeds overflow narrow counters; odd lengths and
  // offsets exercise the tail.
  std::mt19937 random(7);
  // At density 100, a length of 70001 gives a run of line feeds longer than a 16-bit count can
  // hold.
  for (const std::size_t length : {0u, 1u, 15u, 16u, 17u, 4079u, 4080u, 4096u, 70001u}) {
    for (const int density : {0, 1, 50, 100}) {
      std::string bytes(length + 3, 'x');
      for (char& c : bytes) {
        if (static_cast<int>(random() % 100) < density) c = '\n';
      }
      // Skipping three bytes starts the view off the buffer's own alignment.
      const std::string_view view = std::string_view(bytes).substr(3);
      EXPECT_EQ(countLineFeeds(view), std::count(view.begin(), view.end(), '\n'))
          << length << " bytes, " << density << "% line feeds";
    }
  }
}

TEST(MarkerSubstitution, AWriteFailureStopsThePass) {
  CollectingSink sink;
  // The sink takes one write, "before ", and then fails. The feed must return that error, and
  // nothing after the first write may reach the output.
  sink.failAfter = 1;
  MarkerSubstitution substitution(kMarkerText, kEntry);
  const Status status = substitution.feed("before <!--new--> after", sink);
  EXPECT_FALSE(status.ok());
  EXPECT_EQ(status.message(), "disk full");
  EXPECT_EQ(sink.output.bytes, "before ");
}

}  // namespace
