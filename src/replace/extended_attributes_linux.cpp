// The *xattr calls on descriptors, through which the access ACL travels as
// the attribute system.posix_acl_access, so no ACL library is needed.

#include <sys/xattr.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <string_view>
#include <vector>

#include "replace/extended_attributes.h"
#include "replace/failures.h"
#include "replace/system_calls.h"

namespace {

// Failing to remove, read or set one of these fails the whole copy; for any other name such a
// failure is passed over.
bool mustArrive(std::string_view name) {
  return name.starts_with("user.") || name == "system.posix_acl_access";
}

// A file system without extended attributes answers ENOTSUP, which listNames takes as a file with
// none.
bool unsupported(int error) {
  return error == ENOTSUP;
}

// Calls `query(buffer, size)` until the buffer is large enough; the
// attributes may grow between the calls.
template <typename Query>
bool readSized(Query query, std::vector<char>* into) {
  // First asks for the size with no buffer, then reads into a buffer of that size; ERANGE means
  // the attributes grew in between (10 bytes asked, 20 there by the read), so both steps are done
  // again. Any other error gives false with errno still set.
  for (;;) {
    const ssize_t size = query(nullptr, 0);
    if (size < 0) return false;
    into->resize(static_cast<std::size_t>(size));
    const ssize_t got = query(into->data(), into->size());
    if (got >= 0) {
      into->resize(static_cast<std::size_t>(got));
      return true;
    }
    if (errno != ERANGE) return false;
  }
}

// True with no names added where the file system has no attributes; false, with errno set, for any
// other failure.
bool listNames(int fd, std::vector<std::string>* names) {
  std::vector<char> list;
  if (!readSized(
          [fd](char* buffer, std::size_t size) { return sys().flistxattr(fd, buffer, size); },
          &list)) {
    return unsupported(errno);
  }
  // The list is names each ended by a NUL: "user.a\0user.b\0" gives "user.a" at 0 and "user.b" at
  // 7.
  for (std::size_t at = 0; at < list.size();) {
    const std::string name(list.data() + at);
    at += name.size() + 1;
    names->push_back(name);
  }
  return true;
}

// The same failure as systemFailure, with the attribute's name as its detail.
ReplaceStatus attributeFailure(ReplaceAction action, const std::string& name, int error) {
  ReplaceStatus failure = systemFailure(action, error);
  ReplaceFailure detailed = failure.failure();
  detailed.detail = name;
  return detailed;
}

// The value of one attribute; false when it is gone or cannot be read.
bool readValue(int fd, const std::string& name, std::vector<char>* value) {
  return readSized(
      [&](char* buffer, std::size_t size) {
        return sys().fgetxattr(fd, name.c_str(), buffer, size);
      },
      value);
}

}  // namespace

// Either list failing fails the copy before anything changes. Names on the scratch file that the
// target lacks are removed before the target's are copied.
ReplaceExpected<ExtendedAttributes> copyExtendedAttributes(int from, int to) {
  std::vector<std::string> wanted;
  std::vector<std::string> present;
  if (!listNames(from, &wanted) || !listNames(to, &present)) {
    return systemFailure(ReplaceAction::listAttributes, errno);
  }
  for (const std::string& name : present) {
    if (std::find(wanted.begin(), wanted.end(), name) == wanted.end() &&
        sys().fremovexattr(to, name.c_str()) != 0 && mustArrive(name)) {
      return attributeFailure(ReplaceAction::removeAttribute, name, errno);
    }
  }
  ExtendedAttributes copied;
  std::vector<char> value;
  for (const std::string& name : wanted) {
    if (!readValue(from, name, &value)) {
      if (errno == ENODATA || !mustArrive(name)) continue;  // removed meanwhile, or not ours
      return attributeFailure(ReplaceAction::readAttribute, name, errno);
    }
    // Flags 0 creates the attribute or replaces its value, so a name already on the scratch file
    // takes the target's value.
    if (sys().fsetxattr(to, name.c_str(), value.data(), value.size(), 0) != 0 && mustArrive(name)) {
      return attributeFailure(ReplaceAction::copyAttribute, name, errno);
    }
    // Recorded as read even where the set failed for a name that need not arrive.
    copied.emplace_back(name, std::string(value.begin(), value.end()));
  }
  return copied;
}

// Every name on the file must be in the list with the same value; counting matches then shows none
// of the list is missing: list {a, b} with only a on the file gives 1 of 2, so false.
bool holdsExtendedAttributes(int fd, const ExtendedAttributes& attributes) {
  std::vector<std::string> names;
  if (!listNames(fd, &names)) return false;
  std::size_t matched = 0;
  std::vector<char> value;
  for (const std::string& name : names) {
    const auto held = std::find_if(attributes.begin(), attributes.end(),
                                   [&](const auto& attribute) { return attribute.first == name; });
    if (held == attributes.end()) {
      // One the run could not read, and so never copied, is no change.
      if (readValue(fd, name, &value) || mustArrive(name)) return false;
      continue;
    }
    if (!readValue(fd, name, &value) ||
        std::string_view(value.data(), value.size()) != held->second) {
      return false;
    }
    ++matched;
  }
  return matched == attributes.size();
}
