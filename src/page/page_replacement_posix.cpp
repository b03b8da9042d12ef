// The page replacement on POSIX systems: flock on the page, mkostemp in
// the page's folder, fsync, rename over the page, fsync of the folder.

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "page/page_replacement.h"
#include "page/prefix_clone.h"

std::string describeOsError(int errorCode) {
  return std::strerror(errorCode);
}

namespace {

// Signals that end the process and should not leave a scratch file behind.
constexpr int kCleanupSignals[] = {SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGPIPE};

// Read by the signal handler, so plain storage that needs no allocation.
char gArmedScratchPath[PATH_MAX + 1];
volatile sig_atomic_t gScratchArmed = 0;

extern "C" void removeScratchAndDie(int signalNumber) {
  if (gScratchArmed != 0) {
    unlink(gArmedScratchPath);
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

// Holds the cleanup signals off while the armed scratch path changes.
class SignalGuard {
 public:
  SignalGuard() {
    sigset_t blocked;
    sigemptyset(&blocked);
    for (const int signalNumber : kCleanupSignals) {
      sigaddset(&blocked, signalNumber);
    }
    sigprocmask(SIG_BLOCK, &blocked, &saved_);
  }
  ~SignalGuard() { sigprocmask(SIG_SETMASK, &saved_, nullptr); }
  SignalGuard(const SignalGuard&) = delete;
  SignalGuard& operator=(const SignalGuard&) = delete;

 private:
  sigset_t saved_;
};

std::string folderOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string baseNameOf(const std::string& path) {
  return path.substr(path.rfind('/') + 1);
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

}  // namespace

struct PageReplacement::State {
  std::string pageName;  // as the caller named it, for messages
  std::string pagePath;  // after resolving symbolic links
  std::string folder;
  std::string scratchPath;
  struct stat pageInfo {};
  int pageFd = -1;
  int scratchFd = -1;
  off_t written = 0;           // bytes in the scratch file
  off_t writebackStarted = 0;  // bytes handed to the disk ahead of the sync
  bool sharePageBlocks = true;
  bool scratchIsClone = false;  // holds blocks shared with the page

  ~State() {
    closeQuietly(scratchFd);
    closeQuietly(pageFd);
  }

  Status openPage();
  Status lockPage(std::chrono::steady_clock::time_point deadline, bool* stillThePage);
  void sweepLeftovers() const;
  Status createScratch();
  void prepareScratch() const;
  void startWriteback();
  std::string scratchPrefix() const {
    std::string prefix = ".";
    prefix.append(baseNameOf(pagePath)).append(".addcursor-");
    return prefix;
  }
};

Status PageReplacement::State::openPage() {
  char resolved[PATH_MAX];
  if (realpath(pageName.c_str(), resolved) == nullptr) {
    return osFailure("open", pageName, errno, Status::Code::pageNotOpened);
  }
  pagePath = resolved;
  folder = folderOf(pagePath);
  // O_NONBLOCK keeps a FIFO from hanging the open; it is rejected below.
  pageFd = ::open(resolved, O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (pageFd < 0) {
    return osFailure("open", pageName, errno, Status::Code::pageNotOpened);
  }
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
  // Another run may have renamed a new page over the one we locked.
  struct stat current {};
  *stillThePage = stat(pageName.c_str(), &current) == 0 && sameFile(current, pageInfo);
  return Status();
}

void PageReplacement::State::sweepLeftovers() const {
  DIR* directory = opendir(folder.c_str());
  if (directory == nullptr) {
    return;
  }
  const std::string prefix = scratchPrefix();
  while (const dirent* item = readdir(directory)) {
    if (std::string_view(item->d_name).starts_with(prefix)) {
      unlinkat(dirfd(directory), item->d_name, 0);
    }
  }
  closedir(directory);
}

Status PageReplacement::State::createScratch() {
  std::string name = folder + "/" + scratchPrefix() + "XXXXXX";
  if (name.size() > PATH_MAX) {
    return osFailure("create a scratch file in", folder, ENAMETOOLONG);
  }
  SignalGuard guard;
  scratchFd = mkostemp(name.data(), O_CLOEXEC);
  if (scratchFd < 0) {
    return osFailure("create a scratch file in", folder, errno);
  }
  scratchPath = name;
  std::memcpy(gArmedScratchPath, name.c_str(), name.size() + 1);
  gScratchArmed = 1;
  // Runs that open the page after our rename wait until we are done.
  flock(scratchFd, LOCK_EX | LOCK_NB);
  return Status();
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

PageReplacement::PageReplacement() = default;
PageReplacement::~PageReplacement() {
  discard();
}
PageReplacement::PageReplacement(PageReplacement&& other) noexcept = default;
PageReplacement& PageReplacement::operator=(PageReplacement&& other) noexcept {
  if (this != &other) {
    discard();
    state_ = std::move(other.state_);
  }
  return *this;
}

Status PageReplacement::open(const std::string& pagePath, const ReplacementSettings& settings) {
  discard();
  installCleanupHandlers();
  const auto deadline = std::chrono::steady_clock::now() + settings.lockTimeout;
  for (;;) {
    state_ = std::make_unique<State>();
    state_->pageName = pagePath;
    state_->sharePageBlocks = settings.sharePageBlocks;
    Status status = state_->openPage();
    bool stillThePage = false;
    if (status.ok()) {
      status = state_->lockPage(deadline, &stillThePage);
    }
    if (!status.ok()) {
      state_.reset();
      return status;
    }
    if (stillThePage) {
      break;
    }
  }
  // Only the holder of the lock creates scratch files, so any that exist
  // now were left by killed runs.
  state_->sweepLeftovers();
  Status status = state_->createScratch();
  if (!status.ok()) {
    state_.reset();
    return status;
  }
  return status;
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
      return osFailure("write", state_->scratchPath, errno);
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
        return abandon(osFailure("truncate", state.scratchPath, error));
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
    return abandon(osFailure("truncate", state.scratchPath, errno));
  }
  state.written = kept;
  state.writebackStarted = kept;
  *shared = true;
  return Status();
}

Status PageReplacement::commit() {
  State& state = *state_;
  const struct stat& page = state.pageInfo;
  // Owner and group first: changing them may clear the set-id bits.
  if (fchown(state.scratchFd, page.st_uid, page.st_gid) != 0) {
    (void)!fchown(state.scratchFd, static_cast<uid_t>(-1), page.st_gid);
  }
  if (fchmod(state.scratchFd, page.st_mode & 07777) != 0) {
    return abandon(osFailure("set the permissions of", state.scratchPath, errno));
  }
  if (fsync(state.scratchFd) != 0) {
    return abandon(osFailure("sync", state.scratchPath, errno));
  }
  {
    SignalGuard guard;
    if (rename(state.scratchPath.c_str(), state.pagePath.c_str()) != 0) {
      return abandon(osFailure("replace", state.pageName, errno));
    }
    gScratchArmed = 0;
    state.scratchPath.clear();
  }
  Status status;
  const int folderFd = ::open(state.folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folderFd < 0 || fsync(folderFd) != 0) {
    status =
        Status::failure(Status::Code::failed, "cannot sync the folder " + state.folder + ": " +
                                                  describeOsError(errno) + " (" + state.pageName +
                                                  " was replaced but may not survive a power cut)");
  }
  if (folderFd >= 0) {
    close(folderFd);
  }
  state_.reset();
  return status;
}

void PageReplacement::discard() noexcept {
  if (!state_) {
    return;
  }
  if (!state_->scratchPath.empty()) {
    SignalGuard guard;
    unlink(state_->scratchPath.c_str());
    gScratchArmed = 0;
  }
  state_.reset();
}
