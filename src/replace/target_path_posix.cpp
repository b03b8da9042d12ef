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

// A name in a folder as the path spelled them, for messages: "." adds
// nothing on either side.
std::string joined(const std::string& folder, const std::string& name) {
  if (folder == ".") return name;
  if (name == ".") return folder;
  return folder + "/" + name;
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

// Where a walk ended: a descriptor of the folder (to look names up in),
// the name there, and the folder as the path spelled it.
struct Walk {
  Walk() = default;
  Walk(const Walk&) = delete;
  Walk& operator=(const Walk&) = delete;
  ~Walk() { closeNow(lookupFd); }

  int lookupFd = -1;
  PathParts parts;
  std::string folderText;
};

// The link's owner, or the owner of what it names (all links followed).
ReplaceStatus trusted(const Walk& walk, const struct stat& link) {
  const uid_t self = sys().geteuid();
  if (link.st_uid == self) return ReplaceStatus::success();
  struct stat named {};
  if (sys().fstatat(walk.lookupFd, walk.parts.name.c_str(), &named, 0) != 0) {
    return notOpened(ReplaceAction::open, errno);
  }
  if (named.st_uid == link.st_uid) return ReplaceStatus::success();
  // As the path spelled it, from the folder the run works in.
  const std::string shown = joined(walk.folderText, walk.parts.name);
  ReplaceFailure refused =
      foundFailure(ReplaceReason::untrustedLink, shown, ReplaceOutcome::notOpened).failure();
  refused.detail = std::to_string(link.st_uid);
  return refused;
}

// One step through a symbolic link: the walk moves to the folder the link
// points into. The buffer holds a target of any length the system allows,
// and one byte more, which tells a target cut short from one that fits.
ReplaceStatus followLink(Walk* walk) {
  char target[PATH_MAX + 1];
  const ssize_t length =
      sys().readlinkat(walk->lookupFd, walk->parts.name.c_str(), target, sizeof target);
  // No link any more (another program put a file in its place): the walk
  // looks at the name again.
  if (length < 0 && errno == EINVAL) return ReplaceStatus::success();
  if (length < 0) return notOpened(ReplaceAction::open, errno);
  if (static_cast<std::size_t>(length) == sizeof target) {
    return notOpened(ReplaceAction::open, ENAMETOOLONG);
  }
  const PathParts next = splitPath(std::string(target, static_cast<std::size_t>(length)));
  const int nextFd =
      sys().openat(walk->lookupFd, next.folder.c_str(), kLookupOnly | O_DIRECTORY | O_CLOEXEC, 0);
  if (nextFd < 0) return notOpened(ReplaceAction::open, errno);
  closeNow(walk->lookupFd);
  walk->lookupFd = nextFd;
  walk->folderText =
      next.folder.starts_with('/') ? next.folder : joined(walk->folderText, next.folder);
  walk->parts = next;
  return ReplaceStatus::success();
}

// Walks path to the folder and name that hold its file, following links.
ReplaceStatus walkTo(const std::string& path, Walk* walk) {
  walk->parts = splitPath(path);
  walk->folderText = walk->parts.folder;
  walk->lookupFd = sys().open(walk->parts.folder.c_str(), kLookupOnly | O_DIRECTORY | O_CLOEXEC, 0);
  if (walk->lookupFd < 0) return notOpened(ReplaceAction::open, errno);
  for (int links = 0;; ++links) {
    struct stat named {};
    if (sys().fstatat(walk->lookupFd, walk->parts.name.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0) {
      return notOpened(ReplaceAction::open, errno);
    }
    if (!S_ISLNK(named.st_mode)) return ReplaceStatus::success();
    if (links == kMaxLinks) return notOpened(ReplaceAction::open, ELOOP);
    if (ReplaceStatus allowed = trusted(*walk, named); !allowed.ok()) return allowed;
    if (ReplaceStatus followed = followLink(walk); !followed.ok()) return followed;
  }
}

}  // namespace

ReplaceStatus findTargetPlace(NativeState& state, const std::string& path) {
  closeNow(state.folder);
  Walk walk;
  const ReplaceStatus found = walkTo(path, &walk);
  state.base = walk.parts.name;
  state.folderName = shownFolder(walk.folderText);
  if (!found.ok()) return found;
  state.folder = sys().openat(walk.lookupFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
  if (state.folder < 0) return systemFailure(ReplaceAction::openFolder, errno, state.folderName);
  return ReplaceStatus::success();
}

ReplaceExpected<bool> stillLeadsThere(const NativeState& state, const std::string& path) {
  Walk walk;
  if (const ReplaceStatus found = walkTo(path, &walk); !found.ok()) {
    const ReplaceFailure& failure = found.failure();
    if (failure.reason == ReplaceReason::system &&
        (failure.osError == ENOENT || failure.osError == ENOTDIR)) {
      return false;  // a name on the way gives nothing now
    }
    return found;
  }
  struct stat there {};
  struct stat found {};
  if (sys().fstat(walk.lookupFd, &there) != 0 || sys().fstat(state.folder, &found) != 0) {
    return systemFailure(ReplaceAction::examine, errno);
  }
  return there.st_dev == found.st_dev && there.st_ino == found.st_ino &&
         walk.parts.name == state.base;
}
