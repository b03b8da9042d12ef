#pragma once

#include <filesystem>
#include <set>
#include <string>
#include <string_view>

// A fresh folder for one test, removed with everything in it afterwards.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(std::string_view name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

std::string readFile(const std::filesystem::path& path);
// The file's bytes, or none where it cannot be read (yet).
std::string readIfThere(const std::filesystem::path& path);
void writeFile(const std::filesystem::path& path, std::string_view bytes);
// The names in a folder, hidden ones included.
std::set<std::string> listFolder(const std::filesystem::path& folder);
// Number of non-overlapping occurrences of needle in haystack.
std::size_t countOccurrences(std::string_view haystack, std::string_view needle);
