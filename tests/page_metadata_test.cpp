// The new page has exactly the page's access: its owner and group, every
// mode bit, its ACL and no other. Where that cannot be made, the run fails
// and the page is left as it was.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <optional>
#include <string_view>

#include "support/another_user_posix.h"
#include "support/extended_attributes_linux.h"
#include "support/file_status_posix.h"
#include "support/files.h"
#include "support/gallery_pages.h"
#include "support/run_tool.h"
#include "support/shell.h"
#include "support/traced_run.h"

namespace {

const std::string kAcl = "system.posix_acl_access";
constexpr gid_t kAdm = 4;

class PageMetadata : public PageFolder {
 protected:
  std::string oldPage() const { return "<ul>\n" + kMarkerText + "\n</ul>\n"; }
  std::string newPage() const { return withPlainEntry(oldPage()); }
};

TEST_F(PageMetadata, EverySpecialModeBitIsKept) {
  for (const mode_t mode : {02664, 04750, 06755, 01644}) {
    SCOPED_TRACE(mode);
    writeFile(page(), oldPage());
    ASSERT_EQ(chmod(page().c_str(), mode), 0);
    ASSERT_EQ(statOf(page()).st_mode & 07777, mode);
    const ToolRun run = runTool(folder.path(), plainArgs());
    EXPECT_EQ(run.exitStatus, 0) << run.err;
    EXPECT_EQ(readFile(page()), newPage());
    EXPECT_EQ(statOf(page()).st_mode & 07777, mode);
    std::filesystem::remove(page());
  }
}

// The chattr flags a user may set on the page: no dump, no access times,
// synchronous updates. They reach the new page, or a warning says which
// did not (here the system is made to refuse them).
TEST_F(PageMetadata, ThePagesFlagsAreKeptOrNamedInAWarning) {
  if (const auto why = whyNoStrace()) GTEST_SKIP() << *why;
  const auto flagsOf = [](const std::filesystem::path& file) {
    FILE* lsattr = popen(("lsattr -d '" + file.string() + "' 2>/dev/null").c_str(), "r");
    char line[512] = "";
    if (lsattr == nullptr) return std::string();
    const bool read = std::fgets(line, sizeof line, lsattr) != nullptr;
    pclose(lsattr);
    std::string kept;
    for (const char flag : std::string_view("dAS")) {
      const std::string_view letters(line, std::strcspn(line, " "));
      if (read && letters.find(flag) != std::string_view::npos) kept += flag;
    }
    return kept;
  };
  writeFile(page(), oldPage());
  if (std::system(("chattr +dAS '" + page().string() + "' 2>/dev/null").c_str()) != 0 ||
      flagsOf(page()) != "dAS") {
    GTEST_SKIP() << "the file system here does not keep chattr +dAS";
  }
  const ToolRun kept = runTool(folder.path(), plainArgs());
  EXPECT_EQ(kept.exitStatus, 0) << kept.err;
  EXPECT_EQ(kept.err, "");
  EXPECT_EQ(flagsOf(page()), "dAS");

  // Which ioctl call sets the scratch file's flags, from a run of its own.
  writeFile(page(), oldPage());
  const int setting = callNumber(folder.path(), "ioctl", "FS_IOC_SETFLAGS");
  ASSERT_GT(setting, 0) << "the run never set a file's flags";
  writeFile(page(), oldPage());
  const ToolRun refused =
      runTraced(folder.path(), injecting("ioctl:error=EPERM:when=" + std::to_string(setting)));
  EXPECT_EQ(refused.exitStatus, 0) << refused.err;
  EXPECT_EQ(refused.err,
            "\naddcursor: warning: cursor.hta lost its flags chattr +dAS: the system would not set "
            "them on the new page\n");
  EXPECT_EQ(readFile(page()), newPage());
  EXPECT_EQ(flagsOf(page()), "");
}

// A folder's default ACL gives every new file an ACL; the page had none,
// so the new page must not have one either.
TEST_F(PageMetadata, AnAclThePageLacksIsNotGivenToTheNewPage) {
  writeFile(page(), oldPage());
  ASSERT_EQ(chmod(page().c_str(), 0640), 0);
  shell("setfacl -d -m u:daemon:rwx " + folder.path().string());
  ASSERT_EQ(attribute(page(), kAcl), std::nullopt);
  const ToolRun run = runTool(folder.path(), plainArgs());
  EXPECT_EQ(run.exitStatus, 0) << run.err;
  EXPECT_EQ(readFile(page()), newPage());
  EXPECT_EQ(attribute(page(), kAcl), std::nullopt);
  EXPECT_EQ(statOf(page()).st_mode & 07777, 0640u);
}

// An ACL or user attribute that cannot be listed, read, written or
// removed fails the run: a new page without the page's ACL would take its
// named user's access and give the group more, and one that kept an ACL
// the folder's default gave it would let another account read.
TEST_F(PageMetadata, AnAclThatCannotBeCopiedFailsTheRunAndLeavesThePage) {
  if (const auto why = whyNoStrace()) GTEST_SKIP() << *why;
  const auto pageAcl = [&] {
    shell("setfacl -m u:daemon:rw " + page().string());
    ASSERT_EQ(attribute(page(), kAcl).value_or("").size(), 44u)
        << "an ACL with a named user and a mask";
  };
  const auto userAttribute = [&] {
    ASSERT_EQ(setxattr(page().c_str(), "user.origin", "my gallery", 10, 0), 0);
  };
  // The scratch file inherits an ACL whose mask, once it has the page's
  // mode, lets daemon read.
  const auto folderDefaultAcl = [&] {
    shell("setfacl -d -m u:daemon:rwx " + folder.path().string());
    ASSERT_EQ(chmod(page().c_str(), 0640), 0);
  };
  const struct {
    std::string fault;
    std::function<void()> prepare;
    std::string message;
  } faults[] = {
      {"fsetxattr:error=ENOSPC", pageAcl,
       "cannot copy the extended attribute system.posix_acl_access of cursor.hta: No space left "
       "on device"},
      {"fgetxattr:error=EIO", pageAcl,
       "cannot read the extended attribute system.posix_acl_access of cursor.hta: Input/output "
       "error"},
      {"flistxattr:error=EIO", pageAcl,
       "cannot list the extended attributes of cursor.hta: Input/output error"},
      {"fsetxattr:error=ENOSPC", userAttribute,
       "cannot copy the extended attribute user.origin of cursor.hta: No space left on device"},
      {"fremovexattr:error=EIO", folderDefaultAcl,
       "cannot remove the extended attribute system.posix_acl_access of cursor.hta: "
       "Input/output error"},
  };
  for (const auto& [fault, prepare, message] : faults) {
    SCOPED_TRACE(fault + ", " + message);
    shell("setfacl -b -k " + folder.path().string());
    writeFile(page(), oldPage());
    ASSERT_EQ(chmod(page().c_str(), 0600), 0);
    prepare();
    if (HasFatalFailure()) return;
    const std::optional<std::string> acl = attribute(page(), kAcl);
    const ToolRun run = runTraced(folder.path(), injecting(fault));
    EXPECT_EQ(run.exitStatus, 1);
    EXPECT_EQ(run.err, "\naddcursor: " + message + "\n");
    EXPECT_EQ(readFile(page()), oldPage());
    EXPECT_EQ(attribute(page(), kAcl), acl);
    EXPECT_EQ(listFolder(folder.path()), std::set<std::string>{"cursor.hta"});
    std::filesystem::remove(page());
  }
}

// Run as nobody, outside the page's group adm: the new page could only be
// nobody's own group, which would lock adm out.
TEST_F(PageMetadata, AGroupThatCannotBeKeptFailsTheRunEvenWhenTheOwnerIs) {
  if (const auto why = whyNoOtherUser()) GTEST_SKIP() << *why;
  chmod(folder.path().c_str(), 0777);
  writeFile(page(), oldPage());
  ASSERT_EQ(chown(page().c_str(), kNobody, kAdm), 0);
  ASSERT_EQ(chmod(page().c_str(), 0660), 0);
  const ToolRun run = runTool(folder.path(), plainArgs(), AnotherUser().options());
  EXPECT_EQ(run.exitStatus, 1);
  EXPECT_EQ(run.err,
            "\naddcursor: cannot give the new page the owner and group of cursor.hta (65534:4): "
            "Operation not permitted\n");
  EXPECT_EQ(readFile(page()), oldPage());
  EXPECT_EQ(statOf(page()).st_uid, kNobody);
  EXPECT_EQ(statOf(page()).st_gid, kAdm);
  EXPECT_EQ(listFolder(folder.path()), std::set<std::string>{"cursor.hta"});
}

}  // namespace
