#pragma once

// Pages and names the tests share: the marker, the scratch files' prefix,
// and pages with their expected results, written here once and
// independently of the code under test.

#include <gtest/gtest.h>

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "support/files.h"

inline const std::string kMarkerText = "<!--new-->";
// The scratch files of a page named cursor.hta start with this.
inline const std::string kScratchPrefix = ".cursor.hta.addcursor-";
// The name a scratch file takes right before it takes the page's place,
// and which the file swapped out of the page's name then has.
inline const std::string kHeldPrefix = ".cursor.hta.addcursor~";

// page with every marker replaced by entry.
std::string withEveryMarkerReplaced(std::string page, const std::string& entry);
// page as a run with plainArgs() leaves it: the plain entry in every
// marker's place.
std::string withPlainEntry(const std::string& page);

// A page of at least the given size, of ordinary lines with one marker
// near the start.
std::string bigPage(std::size_t bytes);

// The name of a scratch file of cursor.hta in folder, if there is one.
// A scratch file's name in the folder, fresh or held.
std::optional<std::string> scratchFileIn(const std::filesystem::path& folder);
// Waits until a run has created its scratch file, or gives up after 20 s.
std::optional<std::string> awaitScratchFile(const std::filesystem::path& folder);

// A fresh folder for the page of one test.
class PageFolder : public ::testing::Test {
 protected:
  std::filesystem::path page() const { return folder / "cursor.hta"; }
  TempDir folder;
};

// A folder for the page, and one page of 200 MiB made once for all the
// tests of a suite: large enough that a run is still at work when the test
// acts.
class BigPageFixture : public PageFolder {
 protected:
  static void SetUpTestSuite() { oldPage_ = new std::string(bigPage(200u << 20)); }
  static void TearDownTestSuite() {
    delete oldPage_;
    oldPage_ = nullptr;
  }
  static const std::string& oldPage() { return *oldPage_; }

 private:
  static inline std::string* oldPage_ = nullptr;
};
