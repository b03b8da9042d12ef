// The version resource that Windows shows in each shipped program's
// Properties: the project's version, and the program's own name.

#include <gtest/gtest.h>
#include <windows.h>

#include <cstdio>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

namespace {

// Each parameter names one shipped program: name becomes the suffix of the test's name, path is
// where the build put it, and fileName is what its OriginalFilename string must read.
struct Program {
  const char* name;
  const char* path;
  const wchar_t* fileName;
};

// GoogleTest calls this to show a parameter in failure messages, so a failure names the program's
// built path.
void PrintTo(const Program& program, std::ostream* out) {
  *out << program.path;
}

class VersionResource : public ::testing::TestWithParam<Program> {};

// An empty result means the program has no version resource or it could not be read; a size of 0
// is the first case, and the test asserts against it before querying.
std::vector<char> versionInfo(const std::filesystem::path& program) {
  DWORD ignored = 0;
  const DWORD size = GetFileVersionInfoSizeW(program.c_str(), &ignored);
  std::vector<char> info(size);
  if (size == 0 || !GetFileVersionInfoW(program.c_str(), 0, size, info.data())) {
    info.clear();
  }
  return info;
}

// Reads from the U.S. English, Unicode string table (040904B0) alone. A missing or empty value
// gives "(none)", which the test can compare like any other text.
std::wstring stringValue(std::vector<char>& info, const std::wstring& name) {
  wchar_t* value = nullptr;
  UINT length = 0;
  const std::wstring path = L"\\StringFileInfo\\040904B0\\" + name;
  if (!VerQueryValueW(info.data(), path.c_str(), reinterpret_cast<void**>(&value), &length) ||
      length == 0) {
    return L"(none)";
  }
  // The returned length counts wide characters including the terminator: "1.2.3" comes back with
  // length 6.
  return std::wstring(value, length - 1);  // without the terminator
}

// Under Wine the build's Unix path reaches the test as is; drive Z: maps the root.
std::filesystem::path programPath(const std::string& built) {
  return std::filesystem::path(built.starts_with('/') ? "Z:" + built : built);
}

TEST_P(VersionResource, CarriesTheProjectVersionAndTheProgramsName) {
  const std::filesystem::path program = programPath(GetParam().path);
  std::vector<char> info = versionInfo(program);
  ASSERT_FALSE(info.empty()) << program << " has no version resource";

  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT length = 0;
  ASSERT_TRUE(VerQueryValueW(info.data(), L"\\", reinterpret_cast<void**>(&fixed), &length));
  ASSERT_EQ(fixed->dwSignature, 0xFEEF04BDu);
  // The project's version is MAJOR.MINOR.PATCH; the fourth part is 0.
  const std::string version = ADDCURSOR_VERSION;
  unsigned major = 0, minor = 0, patch = 0;
  ASSERT_EQ(std::sscanf(version.c_str(), "%u.%u.%u", &major, &minor, &patch), 3) << version;
  // Version 1.2.3 gives 0x00010002 here and 0x00030000 in the low word below.
  EXPECT_EQ(fixed->dwFileVersionMS, (major << 16) | minor);
  EXPECT_EQ(fixed->dwFileVersionLS, patch << 16);
  EXPECT_EQ(fixed->dwProductVersionMS, (major << 16) | minor);
  EXPECT_EQ(fixed->dwProductVersionLS, patch << 16);

  const std::wstring wideVersion(version.begin(), version.end());
  EXPECT_EQ(stringValue(info, L"FileVersion"), wideVersion);
  EXPECT_EQ(stringValue(info, L"ProductVersion"), wideVersion);
  EXPECT_EQ(stringValue(info, L"ProductName"), L"addcursor");
  EXPECT_EQ(stringValue(info, L"OriginalFilename"), GetParam().fileName);
  EXPECT_NE(stringValue(info, L"FileDescription"), L"(none)");
  // rfind from position 0 only matches at the start, so this checks that the text begins with the
  // prefix.
  EXPECT_EQ(stringValue(info, L"LegalCopyright").rfind(L"Copyright (c) ", 0), 0u);
}

// The lambda names each case after Program::name, so the two cases end in /addcursor and
// /reloadcursors.
INSTANTIATE_TEST_SUITE_P(
    ShippedPrograms, VersionResource,
    ::testing::Values(Program{"addcursor", ADDCURSOR_EXE, L"addcursor.exe"},
                      Program{"reloadcursors", RELOADCURSORS_EXE, L"reloadcursors.exe"}),
    [](const ::testing::TestParamInfo<Program>& info) { return std::string(info.param.name); });

}  // namespace
