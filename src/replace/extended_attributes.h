#pragma once

// A file's extended attributes, which carry its access ACL
// (system.posix_acl_access) where the system has them (Linux:
// extended_attributes_linux.cpp); elsewhere (extended_attributes_none.cpp)
// the permission bits carry the access rights alone.

#include <string>
#include <utility>
#include <vector>

#include "replace/replacement.h"

// Extended attributes by name and value, as a file held them.
using ExtendedAttributes = std::vector<std::pair<std::string, std::string>>;

// Gives the file open as `to` exactly the extended attributes of the file
// open as `from` (the target): those `from` lacks (an ACL inherited from
// the folder's default ACL, say) are removed, the others copied. The
// access ACL is one of them, so who may read and write stays as it was.
// The ACL and the user.* attributes must arrive; others (security.*,
// trusted.*) are copied where the process may. Gives the attributes `from`
// held as they were read, copied or not.
ReplaceExpected<ExtendedAttributes> copyExtendedAttributes(int from, int to);
// Whether the file open as `fd` holds exactly these attributes; false also
// where they cannot be read.
bool holdsExtendedAttributes(int fd, const ExtendedAttributes& attributes);
