// DACLs compared for what they grant: entries of one size that grant other
// rights, or to others, or that were inherited, are not the same access; a
// new file that got the folder's would then keep it instead of the page's.

#include <gtest/gtest.h>
#include <windows.h>
// After windows.h, which it needs.
#include <sddl.h>

#include <memory>

#include "replace/access_windows.h"

namespace {

// A DACL from SDDL, with the descriptor that holds it.
struct Access {
  explicit Access(const wchar_t* sddl) {
    ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl, SDDL_REVISION_1, &security, nullptr);
    BOOL present = FALSE;
    BOOL defaulted = FALSE;
    if (security != nullptr) GetSecurityDescriptorDacl(security, &present, &dacl, &defaulted);
  }
  ~Access() { LocalFree(security); }
  Access(const Access&) = delete;
  Access& operator=(const Access&) = delete;

  PSECURITY_DESCRIPTOR security = nullptr;
  PACL dacl = nullptr;
};

TEST(WindowsAccess, EntriesOfOneSizeThatGrantOtherwiseDiffer) {
  struct Case {
    const wchar_t* first;
    const wchar_t* second;
    bool same;
  };
  const Case cases[] = {
      {L"D:(A;;FR;;;WD)(A;;FA;;;BA)", L"D:(A;;FR;;;WD)(A;;FA;;;BA)", true},
      {L"D:(A;;FR;;;WD)(A;;FA;;;BA)", L"D:(A;;FA;;;WD)(A;;FA;;;BA)", false},      // other rights
      {L"D:(A;;FR;;;WD)(A;;FA;;;BA)", L"D:(A;;FR;;;BU)(A;;FA;;;BA)", false},      // to others
      {L"D:(A;;FR;;;WD)(A;;FA;;;BA)", L"D:(A;ID;FR;;;WD)(A;ID;FA;;;BA)", false},  // inherited
      {L"D:(A;;FR;;;WD)(A;;FA;;;BA)", L"D:(A;;FA;;;BA)(A;;FR;;;WD)", false},  // in another order
      {L"D:(A;;FR;;;WD)", L"D:(A;;FR;;;WD)(A;;FA;;;BA)", false},
  };
  for (const Case& test : cases) {
    const Access first(test.first);
    const Access second(test.second);
    ASSERT_NE(first.dacl, nullptr);
    ASSERT_NE(second.dacl, nullptr);
    EXPECT_EQ(sameAccess(first.dacl, second.dacl), test.same);
  }
}

}  // namespace
