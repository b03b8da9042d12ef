// Who a file belongs to, against the account this process runs as.

#include "replace/account_windows.h"

#include <vector>

#include "replace/system_calls.h"

namespace {

// The account that new files of this process belong to: its user, or
// the group an elevated administrator's files get (the token's owner).
bool isThisUsersAccount(PSID owner) {
  HANDLE token = nullptr;
  if (!sys().OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return false;
  bool ours = false;
  for (const TOKEN_INFORMATION_CLASS which : {TokenUser, TokenOwner}) {
    DWORD size = 0;
    sys().GetTokenInformation(token, which, nullptr, 0, &size);
    std::vector<unsigned char> buffer(size);
    if (size == 0 || !sys().GetTokenInformation(token, which, buffer.data(), size, &size)) {
      continue;
    }
    const PSID sid = which == TokenUser ? reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid
                                        : reinterpret_cast<TOKEN_OWNER*>(buffer.data())->Owner;
    ours = ours || EqualSid(owner, sid);
  }
  sys().CloseHandle(token);
  return ours;
}

}  // namespace

bool ownedByThisUser(HANDLE file) {
  PSID owner = nullptr;
  PSECURITY_DESCRIPTOR security = nullptr;
  const bool ours = sys().GetSecurityInfo(file, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner,
                                          nullptr, nullptr, nullptr, &security) == ERROR_SUCCESS &&
                    owner != nullptr && isThisUsersAccount(owner);
  LocalFree(security);
  return ours;
}
