// The page replacement on POSIX systems: flock on the page, a scratch file
// created beside it, fsync, renameat over the page, fsync of the folder.
// The page's folder is held by a descriptor from the start: every later
// step (create, sweep, rename, sync, the signal handler's unlink) works
// relative to it, so no path is resolved twice and a folder deeper than
// PATH_MAX works like any other.

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "page/extended_attributes.h"
#include "page/os_error.h"
#include "page/page_replacement.h"
#include "page/prefix_clone.h"
#include "page/scratch_name.h"

namespace {

// Signals that end the process and should not leave a scratch file behind.
// SIGPIPE is not among them: the entry point ignores it, so a closed pipe
// comes back as an error value.
constexpr int kCleanupSignals[] = {SIGHUP,  SIGINT,  SIGQUIT,   SIGTERM, SIGUSR1,
                                   SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF, SIGXCPU};

// Read by the signal handler, so plain storage that needs no allocation.
char gArmedScratchName[NAME_MAX + 1];
volatile sig_atomic_t gArmedFolder = -1;

extern "C" void removeScratchAndDie(int signalNumber) {
  if (gArmedFolder >= 0) {
    unlinkat(gArmedFolder, gArmedScratchName, 0);
  }
  // SA_RESETHAND restored the default action; the signal is delivered again
  // as soon as the handler returns and ends the process as it would have.
  raise(signalNumber);
}

void installCleanupHandlers() {
  static bool installed = false;
  if (installed) {
    return;
  }
  installed = true;
  for (const int signalNumber : kCleanupSignals) {
    struct sigaction previous {};
    sigaction(signalNumber, nullptr, &previous);
    if (previous.sa_handler == SIG_IGN) {
      continue;  // the caller asked for this signal to be ignored
    }
    struct sigaction action {};
    action.sa_handler = removeScratchAndDie;
    action.sa_flags = SA_RESETHAND;
    sigemptyset(&action.sa_mask);
    sigaction(signalNumber, &action, nullptr);
  }
  // A file-size limit should come back as an error we can report, not kill
  // the run.
  signal(SIGXFSZ, SIG_IGN);
}

void blockCleanupSignals(sigset_t* saved) {
  sigset_t blocked;
  sigemptyset(&blocked);
  for (const int signalNumber : kCleanupSignals) {
    sigaddset(&blocked, signalNumber);
  }
  sigprocmask(SIG_BLOCK, &blocked, saved);
}

// Holds the cleanup signals off while the armed scratch name changes.
class SignalGuard {
 public:
  SignalGuard() { blockCleanupSignals(&saved_); }
  ~SignalGuard() { sigprocmask(SIG_SETMASK, &saved_, nullptr); }
  SignalGuard(const SignalGuard&) = delete;
  SignalGuard& operator=(const SignalGuard&) = delete;

 private:
  sigset_t saved_;
};

struct PathParts {
  std::string folder;
  std::string name;
};

PathParts splitPath(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return {".", path};
  return {slash == 0 ? "/" : path.substr(0, slash), path.substr(slash + 1)};
}

// The folder's name for messages: absolute where the system can say it.
std::string shownFolder(const std::string& folder) {
  char resolved[PATH_MAX];
  return realpath(folder.c_str(), resolved) != nullptr ? std::string(resolved) : folder;
}

bool sameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

void closeQuietly(int& fd) {
  if (fd >= 0) {
    close(fd);
    fd = -1;
  }
}

// The characters after the scratch prefix: from the same alphabet and of
// the same length as mkstemp's, so a name of the user's that merely starts
// with the prefix is never taken for a leftover.
constexpr std::string_view kScratchAlphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
constexpr std::size_t kScratchRandomLength = 6;

std::string randomScratchSuffix() {
  unsigned char bytes[kScratchRandomLength];
  if (getrandom(bytes, sizeof bytes, 0) != static_cast<ssize_t>(sizeof bytes)) {
    const auto seed = std::chrono::steady_clock::now().time_since_epoch().count() ^ getpid();
    for (std::size_t i = 0; i < sizeof bytes; ++i) {
      bytes[i] = static_cast<unsigned char>(seed >> (8 * i));
    }
  }
  std::string suffix;
  for (const unsigned char byte : bytes) {
    suffix += kScratchAlphabet[byte % kScratchAlphabet.size()];
  }
  return suffix;
}

#ifdef O_PATH
constexpr int kLookupOnly = O_PATH;  // enough to look names up in a folder we may not list
#else
constexpr int kLookupOnly = O_RDONLY;
#endif
constexpr int kMaxLinks = 40;

}  // namespace

struct PageReplacement::State {
  std::string pageName;    // as the caller named it, for messages
  std::string pageBase;    // the page's own name in its folder, links followed
  std::string folderName;  // for messages
  std::string scratchName;
  struct stat pageInfo {};
  int folderFd = -1;
  int pageFd = -1;
  int scratchFd = -1;
  off_t written = 0;           // bytes in the scratch file
  off_t writebackStarted = 0;  // bytes handed to the disk ahead of the sync
  bool sharePageBlocks = true;
  bool scratchIsClone = false;  // holds blocks shared with the page

  ~State() {
    closeQuietly(scratchFd);
    closeQuietly(pageFd);
    closeQuietly(folderFd);
  }

  Status openPage();
  Status followLink(int* lookupFd, PathParts* parts, std::string* folderText) const;
  Status openFolder(int lookupFd, const std::string& folderText);
  Status lockPage(std::chrono::steady_clock::time_point deadline, bool* stillThePage);
  Status sweepLeftovers() const;
  Status createScratch();
  Status copyMetadata() const;
  void prepareScratch() const;
  void startWriteback();
  std::string scratchPrefix() const { return ::scratchPrefix<char>(pageBase); }
};

// Follows symbolic links by hand, one folder descriptor to the next, so
// that the folder that really holds the page ends up open.
Status PageReplacement::State::openPage() {
  // The kernel refuses some links (protected_symlinks in sticky folders,
  // nosymfollow mounts); a link it would not follow is not followed here.
  const int probe = ::open(pageName.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (probe < 0) {
    return osFailure("open", pageName, errno, Status::Code::pageNotOpened);
  }
  close(probe);
  PathParts parts = splitPath(pageName);
  std::string folderText = parts.folder;
  int lookupFd = ::open(parts.folder.c_str(), kLookupOnly | O_DIRECTORY | O_CLOEXEC);
  if (lookupFd < 0) {
    return osFailure("open", pageName, errno, Status::Code::pageNotOpened);
  }
  Status status;
  for (int links = 0; status.ok(); ++links) {
    // O_NONBLOCK keeps a FIFO from hanging the open; it is rejected below.
    pageFd = openat(lookupFd, parts.name.c_str(),
                    O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC | O_NOFOLLOW);
    if (pageFd >= 0 || errno != ELOOP || links == kMaxLinks) break;
    status = followLink(&lookupFd, &parts, &folderText);
  }
  if (status.ok() && pageFd < 0) {
    status = osFailure("open", pageName, errno, Status::Code::pageNotOpened);
  }
  if (status.ok()) {
    status = openFolder(lookupFd, folderText);
  }
  close(lookupFd);
  if (!status.ok()) return status;
  pageBase = parts.name;
  if (fstat(pageFd, &pageInfo) != 0) {
    return osFailure("examine", pageName, errno, Status::Code::pageNotOpened);
  }
  if (!S_ISREG(pageInfo.st_mode)) {
    return Status::failure(Status::Code::pageNotOpened,
                           "cannot open " + pageName + ": it is not a regular file");
  }
  fcntl(pageFd, F_SETFL, fcntl(pageFd, F_GETFL) & ~O_NONBLOCK);
  return Status();
}

Status PageReplacement::State::followLink(int* lookupFd, PathParts* parts,
                                          std::string* folderText) const {
  char target[PATH_MAX + 1];
  const ssize_t length = readlinkat(*lookupFd, parts->name.c_str(), target, PATH_MAX);
  if (length < 0) {
    return osFailure("open", pageName, errno == EINVAL ? ELOOP : errno,
                     Status::Code::pageNotOpened);
  }
  const PathParts next = splitPath(std::string(target, static_cast<std::size_t>(length)));
  const int nextFd = openat(*lookupFd, next.folder.c_str(), kLookupOnly | O_DIRECTORY | O_CLOEXEC);
  if (nextFd < 0) {
    return osFailure("open", pageName, errno, Status::Code::pageNotOpened);
  }
  close(*lookupFd);
  *lookupFd = nextFd;
  *folderText = next.folder.starts_with('/') ? next.folder : *folderText + "/" + next.folder;
  *parts = next;
  return Status();
}

// Opened for syncing before anything changes: a folder that cannot be
// opened fails the run while the page is still as it was.
Status PageReplacement::State::openFolder(int lookupFd, const std::string& folderText) {
  folderName = shownFolder(folderText);
  folderFd = openat(lookupFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folderFd < 0) {
    return osFailure("open the folder", folderName, errno);
  }
  return Status();
}

Status PageReplacement::State::lockPage(std::chrono::steady_clock::time_point deadline,
                                        bool* stillThePage) {
  auto pause = std::chrono::milliseconds(1);
  while (flock(pageFd, LOCK_EX | LOCK_NB) != 0) {
    if (errno == EINTR) {
      continue;
    }
    if (errno != EWOULDBLOCK) {
      return osFailure("lock", pageName, errno);
    }
    if (std::chrono::steady_clock::now() >= deadline) {
      return Status::failure(
          Status::Code::failed,
          "cannot lock " + pageName + ": another run kept it locked for too long; try again later");
    }
    std::this_thread::sleep_for(pause);
    pause = std::min(pause * 2, std::chrono::milliseconds(50));
  }
  // Another run may have renamed a new page over the one we locked. What
  // we compare against later must be the page as it was once locked.
  struct stat current {};
  *stillThePage = fstatat(folderFd, pageBase.c_str(), &current, AT_SYMLINK_NOFOLLOW) == 0 &&
                  sameFile(current, pageInfo) && fstat(pageFd, &pageInfo) == 0;
  return Status();
}

Status PageReplacement::State::sweepLeftovers() const {
  int listFd = openat(folderFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  DIR* directory = listFd < 0 ? nullptr : fdopendir(listFd);
  if (directory == nullptr) {
    const int error = errno;
    closeQuietly(listFd);
    return osFailure("list the folder", folderName, error);
  }
  const std::string prefix = scratchPrefix();
  errno = 0;
  while (const dirent* item = readdir(directory)) {
    struct stat info {};
    // Only regular files of this user can be the scratch files of its runs.
    if (isScratchName<char>(item->d_name, prefix, kScratchAlphabet, kScratchRandomLength) &&
        fstatat(folderFd, item->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(info.st_mode) &&
        info.st_uid == geteuid()) {
      unlinkat(folderFd, item->d_name, 0);
    }
    errno = 0;
  }
  const int error = errno;
  closedir(directory);
  return error == 0 ? Status() : osFailure("list the folder", folderName, error);
}

Status PageReplacement::State::createScratch() {
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string name = scratchPrefix() + randomScratchSuffix();
    if (name.size() > NAME_MAX) {
      return osFailure("create a scratch file in", folderName, ENAMETOOLONG);
    }
    SignalGuard guard;
    scratchFd = openat(folderFd, name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                       S_IRUSR | S_IWUSR);
    if (scratchFd < 0) {
      if (errno == EEXIST) continue;
      return osFailure("create a scratch file in", folderName, errno);
    }
    scratchName = name;
    std::memcpy(gArmedScratchName, name.c_str(), name.size() + 1);
    gArmedFolder = folderFd;
    // Runs that open the page after our rename wait until we are done.
    flock(scratchFd, LOCK_EX | LOCK_NB);
    return Status();
  }
  return osFailure("create a scratch file in", folderName, EEXIST);
}

// Owner and group first (changing them may clear the set-id bits), then
// the ACL and the other attributes, then the permission bits, which agree
// with the ACL's mask because they are the page's own.
Status PageReplacement::State::copyMetadata() const {
  if (fchown(scratchFd, pageInfo.st_uid, pageInfo.st_gid) != 0) {
    const int error = errno;
    struct stat scratch {};
    // Who owns the page decides who may read and write it: a new page that
    // cannot have the same owner and group is not put in its place.
    if (fstat(scratchFd, &scratch) != 0 || scratch.st_uid != pageInfo.st_uid ||
        scratch.st_gid != pageInfo.st_gid) {
      return Status::failure(Status::Code::failed,
                             "cannot give the new page the owner and group of " + pageName + " (" +
                                 std::to_string(pageInfo.st_uid) + ":" +
                                 std::to_string(pageInfo.st_gid) + "): " + describeOsError(error));
    }
  }
  Status status = copyExtendedAttributes(pageFd, scratchFd, pageName);
  if (status.ok() && fchmod(scratchFd, pageInfo.st_mode & 07777) != 0) {
    status = osFailure("set the permissions of", folderName + "/" + scratchName, errno);
  }
  return status;
}

// The new page is at least as long as the old one: reserving that much at
// once lets the file system lay it out in one piece. Only a hint.
void PageReplacement::State::prepareScratch() const {
#if defined(__linux__)
  if (pageInfo.st_size > 0) {
    fallocate(scratchFd, FALLOC_FL_KEEP_SIZE, 0, pageInfo.st_size);
  }
#endif
}

// Hands what was written so far to the disk without waiting, a few MiB at
// a time, so the writing overlaps the rest of the pass and the final sync
// has less left to do. Only a hint: the sync in commit() is what counts.
void PageReplacement::State::startWriteback() {
  constexpr off_t kStep = 8 << 20;
  if (written - writebackStarted < kStep) {
    return;
  }
#if defined(__linux__)
  sync_file_range(scratchFd, writebackStarted, written - writebackStarted, SYNC_FILE_RANGE_WRITE);
#endif
  writebackStarted = written;
}

void PageReplacement::DeleteState::operator()(State* state) const noexcept {
  delete state;
}

Status PageReplacement::lockPage(const std::string& pagePath, const ReplacementSettings& settings,
                                 std::chrono::steady_clock::time_point deadline,
                                 bool* stillThePage) {
  installCleanupHandlers();
  state_.reset(new State());
  state_->pageName = pagePath;
  state_->sharePageBlocks = settings.sharePageBlocks;
  const Status status = state_->openPage();
  return status.ok() ? state_->lockPage(deadline, stillThePage) : status;
}

Status PageReplacement::startScratch() {
  const Status status = state_->sweepLeftovers();
  return status.ok() ? state_->createScratch() : status;
}

Status PageReplacement::read(std::span<char> buffer, std::size_t* got) {
  for (;;) {
    const ssize_t count = ::read(state_->pageFd, buffer.data(), buffer.size());
    if (count >= 0) {
      *got = static_cast<std::size_t>(count);
      return Status();
    }
    if (errno != EINTR) {
      return osFailure("read", state_->pageName, errno);
    }
  }
}

Status PageReplacement::write(std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t count = ::write(state_->scratchFd, bytes.data(), bytes.size());
    if (count < 0) {
      if (errno == EINTR) {
        continue;
      }
      return osFailure("write", state_->folderName + "/" + state_->scratchName, errno);
    }
    bytes.remove_prefix(static_cast<std::size_t>(count));
    state_->written += count;
  }
  state_->startWriteback();
  return Status();
}

Status PageReplacement::sharePagePrefix(std::uint64_t length, bool* shared) {
  State& state = *state_;
  *shared = false;
  const auto pageSize = static_cast<std::uint64_t>(state.pageInfo.st_size);
  if (!state.scratchIsClone) {
    int error = 0;
    if (!state.sharePageBlocks || pageSize == 0 ||
        !clonePageInto(state.pageFd, state.scratchFd, &error)) {
      if (error != 0) {
        return abandon(osFailure("truncate", state.folderName + "/" + state.scratchName, error));
      }
      // Reserved only here: on XFS, a file that had space reserved keeps
      // what it is given past its end, which a clone must not inherit.
      state.prepareScratch();
      return Status();
    }
    state.scratchIsClone = true;
  }
  const auto kept = static_cast<off_t>(std::min(length, pageSize));
  if (ftruncate(state.scratchFd, kept) != 0 || lseek(state.scratchFd, kept, SEEK_SET) != kept) {
    return abandon(osFailure("truncate", state.folderName + "/" + state.scratchName, errno));
  }
  state.written = kept;
  state.writebackStarted = kept;
  *shared = true;
  return Status();
}

Status PageReplacement::unchanged() const {
  const struct stat& before = state_->pageInfo;
  struct stat now {};
  if (fstat(state_->pageFd, &now) != 0) {
    return osFailure("examine", state_->pageName, errno);
  }
  struct stat named {};
  // ctime too: a program can set the modification time back, not ctime.
  // And the name must still give the locked page, which a program that
  // writes a new file and renames it over the page would change.
  const bool sameName =
      fstatat(state_->folderFd, state_->pageBase.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
      sameFile(named, before);
  if (!sameName || now.st_size != before.st_size || now.st_mtim.tv_sec != before.st_mtim.tv_sec ||
      now.st_mtim.tv_nsec != before.st_mtim.tv_nsec ||
      now.st_ctim.tv_sec != before.st_ctim.tv_sec ||
      now.st_ctim.tv_nsec != before.st_ctim.tv_nsec) {
    return Status::failure(Status::Code::pageChanged,
                           state_->pageName + " was changed by another program while it was read");
  }
  return Status();
}

std::uint64_t PageReplacement::linkCount() const {
  return state_->pageInfo.st_nlink;
}

Status PageReplacement::commit() {
  State& state = *state_;
  Status status = state.copyMetadata();
  if (status.ok() && fsync(state.scratchFd) != 0) {
    status = osFailure("sync", state.folderName + "/" + state.scratchName, errno);
  }
  // Another program may have changed the page since the pass read it;
  // replacing it now would lose that change.
  if (status.ok()) {
    status = unchanged();
  }
  if (!status.ok()) {
    return abandon(status);
  }
  // Blocked for good once the rename succeeds: past this point the run
  // ends with its status, and a pending signal dies with the process.
  sigset_t saved;
  blockCleanupSignals(&saved);
  if (renameat(state.folderFd, state.scratchName.c_str(), state.folderFd, state.pageBase.c_str()) !=
      0) {
    status = abandon(osFailure("replace", state.pageName, errno));
    sigprocmask(SIG_SETMASK, &saved, nullptr);
    return status;
  }
  gArmedFolder = -1;
  state.scratchName.clear();
  // The scratch file's lock, now the page's, is held until the folder is
  // synced: state_ closes it below.
  if (fsync(state.folderFd) != 0) {
    status = Status::failure(Status::Code::notDurable,
                             "cannot sync the folder " + state.folderName + ": " +
                                 describeOsError(errno) + " (" + state.pageName +
                                 " holds the new entry but may not survive a power cut)");
  }
  state_.reset();
  return status;
}

void PageReplacement::discard() noexcept {
  if (!state_) {
    return;
  }
  if (!state_->scratchName.empty()) {
    SignalGuard guard;
    unlinkat(state_->folderFd, state_->scratchName.c_str(), 0);
    gArmedFolder = -1;
  }
  state_.reset();
}
