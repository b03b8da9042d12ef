/*
 * Lists every name in the target's folder, . and .. included, through a new descriptor for the
 * folder opened relative to the one the state keeps.
 */
#include "replace/folder_names_posix.h"

#include <dirent.h>
#include <fcntl.h>

#include <cerrno>

#include "replace/failures.h"
#include "replace/native_state_posix.h"
#include "replace/system_calls.h"

ReplaceExpected<std::vector<std::string>> namesInFolder(const NativeState& state) {
  const int listFd = sys().openat(state.folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
  DIR* directory = listFd < 0 ? nullptr : sys().fdopendir(listFd);
  if (directory == nullptr) {
    const int error = errno;
    if (listFd >= 0) sys().close(listFd);
    return systemFailure(ReplaceAction::listFolder, error, state.folderName);
  }
  std::vector<std::string> names;
  // readdir returns null both at the end and on an error, so errno is cleared before each call to
  // tell the two apart.
  errno = 0;
  while (const dirent* item = sys().readdir(directory)) {
    names.emplace_back(item->d_name);
    errno = 0;
  }
  const int error = errno;
  sys().closedir(directory);
  if (error != 0) return systemFailure(ReplaceAction::listFolder, error, state.folderName);
  return names;
}
