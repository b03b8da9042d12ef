/*
 * Builds expected pages and polls a folder for a run's scratch file. awaitScratchFile repeats
 * scratchFileIn until a fresh or held name appears or 20 seconds pass.
 */
#include "support/gallery_pages.h"

#include <chrono>
#include <thread>

#include "support/entry_reference.h"
#include "support/files.h"
#include "support/run_tool.h"

std::string withEveryMarkerReplaced(std::string page, const std::string& entry) {
  for (std::size_t at = page.find(kMarkerText); at != std::string::npos;
       at = page.find(kMarkerText, at + entry.size())) {
    page.replace(at, kMarkerText.size(), entry);
  }
  return page;
}

std::string withPlainEntry(const std::string& page) {
  return withEveryMarkerReplaced(page, entryFor(plainArgs()));
}

std::string bigPage(std::size_t bytes) {
  std::string block;
  for (int line = 0; line < 1000; ++line) {
    block += "<div><a href=\"#\">cursor number " + std::to_string(line) + "</a></div>\n";
  }
  // The one marker follows the first block of 1000 lines. Later blocks are added until the size is
  // reached, so the page may exceed it by less than a block.
  std::string page = block + kMarkerText + "\n";
  page.reserve(bytes + block.size());
  while (page.size() < bytes) {
    page += block;
  }
  return page;
}

std::optional<std::string> scratchFileIn(const std::filesystem::path& folder) {
  for (const std::string& name : listFolder(folder)) {
    if (name.starts_with(kScratchPrefix) || name.starts_with(kHeldPrefix)) return name;
  }
  return std::nullopt;
}

std::optional<std::string> awaitScratchFile(const std::filesystem::path& folder) {
  using namespace std::chrono_literals;
  const auto deadline = std::chrono::steady_clock::now() + 20s;
  while (std::chrono::steady_clock::now() < deadline) {
    if (auto name = scratchFileIn(folder)) return name;
    // A short sleep lets the poll notice the scratch file soon after it appears.
    std::this_thread::sleep_for(100us);
  }
  return std::nullopt;
}
