// Anyone who may write a folder on the way can make a name a link between
// the kernel's open and this walk; the name found then gives another file
// than the one opened, which the lock's check that the name still gives
// the locked file sees, and the run starts over. The file such a link
// leads to is never opened, let alone replaced.

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <climits>

#include "replace/failures.h"
#include "replace/file_calls.h"
#include "replace/native_state_posix.h"
#include "replace/system_calls.h"
#include "replace/target_path.h"

namespace {

struct PathParts {
  std::string folder;
  std::string name;
};

PathParts splitPath(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return {".", path};
  return {slash == 0 ? "/" : path.substr(0, slash), path.substr(slash + 1)};
}

std::string shownFolder(const std::string& folder) {
  char resolved[PATH_MAX];
  return sys().realpath(folder.c_str(), resolved) != nullptr ? std::string(resolved) : folder;
}

#ifdef O_PATH
constexpr int kLookupOnly = O_PATH;  // enough to look names up in a folder we may not list
#else
constexpr int kLookupOnly = O_RDONLY;
#endif
constexpr int kMaxLinks = 40;

// One step through a symbolic link: *lookupFd moves to the folder the link
// points into. The buffer holds a target of any length the system allows,
// and one byte more, which tells a target cut short from one that fits.
ReplaceStatus followLink(int* lookupFd, PathParts* parts, std::string* folderText) {
  char target[PATH_MAX + 1];
  const ssize_t length = sys().readlinkat(*lookupFd, parts->name.c_str(), target, sizeof target);
  if (length < 0) return notOpened(ReplaceAction::open, errno == EINVAL ? ELOOP : errno);
  if (static_cast<std::size_t>(length) == sizeof target) {
    return notOpened(ReplaceAction::open, ENAMETOOLONG);
  }
  const PathParts next = splitPath(std::string(target, static_cast<std::size_t>(length)));
  const int nextFd =
      sys().openat(*lookupFd, next.folder.c_str(), kLookupOnly | O_DIRECTORY | O_CLOEXEC, 0);
  if (nextFd < 0) return notOpened(ReplaceAction::open, errno);
  closeNow(*lookupFd);
  *lookupFd = nextFd;
  *folderText = next.folder.starts_with('/') ? next.folder : *folderText + "/" + next.folder;
  *parts = next;
  return ReplaceStatus::success();
}

// Finds, from the folder lookupFd holds, the folder and name that hold the
// file, following links; on return *lookupFd and *parts name them.
ReplaceStatus findHolder(int* lookupFd, PathParts* parts, std::string* folderText) {
  for (int links = 0;; ++links) {
    struct stat named {};
    if (sys().fstatat(*lookupFd, parts->name.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0) {
      return notOpened(ReplaceAction::open, errno);
    }
    if (!S_ISLNK(named.st_mode)) return ReplaceStatus::success();
    if (links == kMaxLinks) return notOpened(ReplaceAction::open, ELOOP);
    ReplaceStatus followed = followLink(lookupFd, parts, folderText);
    if (!followed.ok()) return followed;
  }
}

}  // namespace

ReplaceStatus findTargetPlace(NativeState& state, const std::string& path) {
  closeNow(state.folder);
  PathParts parts = splitPath(path);
  std::string folderText = parts.folder;
  int lookupFd = sys().open(parts.folder.c_str(), kLookupOnly | O_DIRECTORY | O_CLOEXEC, 0);
  if (lookupFd < 0) return notOpened(ReplaceAction::open, errno);
  const ReplaceStatus found = findHolder(&lookupFd, &parts, &folderText);
  state.base = parts.name;
  state.folderName = shownFolder(folderText);
  if (found.ok()) {
    state.folder = sys().openat(lookupFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
  }
  const int folderError = errno;
  closeNow(lookupFd);
  if (!found.ok()) return found;
  if (state.folder < 0) {
    return systemFailure(ReplaceAction::openFolder, folderError, state.folderName);
  }
  return ReplaceStatus::success();
}
