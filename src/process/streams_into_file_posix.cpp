#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>

#include "base/file_stamp_posix.h"
#include "process/streams_into_file.h"

namespace {

// A stream that is no regular file (a terminal, pipe or device) is never
// the page; one whose file the system will not describe, or that cannot be
// compared with a page the system will not describe, might be.
StreamTarget targetOf(int fd, const std::optional<FileIdentity>& page) {
  struct stat stream {};
  if (fstat(fd, &stream) != 0) return StreamTarget::unknown;
  if (!S_ISREG(stream.st_mode)) return StreamTarget::elsewhere;
  if (!page) return StreamTarget::unknown;
  return stampFrom(stream).identity == *page ? StreamTarget::theFile : StreamTarget::elsewhere;
}

// Why a page's name may reach no file: then no stream writes into it, and
// the run's own open of the page says why. Any other failure (an I/O
// error) says nothing about which file the name reaches.
bool reachesNoFile(int error) {
  return error == ENOENT || error == ENOTDIR || error == ELOOP || error == ENAMETOOLONG ||
         error == EACCES;
}

// What the page's name gives: a regular file (the page, which a stream
// might write into), nothing a stream could write into as the page (no
// file, or a device, a folder...), or what the system would not say.
enum class PageFile { regular, none, unknown };

PageFile kindOf(const struct stat& file) {
  return S_ISREG(file.st_mode) ? PageFile::regular : PageFile::none;
}

// As stat describes it, or, where stat fails for another reason than a
// name that reaches no file, as the file an open of the name gives: the
// run opens the page so too, and a stream that can then be told from it
// is free to say why the run fails.
PageFile describePage(const std::string& path, std::optional<FileIdentity>* identity) {
  struct stat file {};
  if (stat(path.c_str(), &file) != 0) {
    if (reachesNoFile(errno)) return PageFile::none;
    const int fd = open(path.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return reachesNoFile(errno) ? PageFile::none : PageFile::unknown;
    const bool described = fstat(fd, &file) == 0;
    close(fd);
    if (!described) return PageFile::unknown;
  }
  *identity = stampFrom(file).identity;
  return kindOf(file);
}

}  // namespace

StreamTargets streamsWritingInto(const std::string& path) {
  std::optional<FileIdentity> page;
  // Only a regular file can be the page; the run refuses anything else (a
  // link to /dev/null, say) with its own message.
  if (describePage(path, &page) == PageFile::none) return {};
  return {targetOf(STDOUT_FILENO, page), targetOf(STDERR_FILENO, page)};
}
