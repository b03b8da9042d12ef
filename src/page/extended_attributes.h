#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/expected.h"

// Extended attributes by name and value, as a file held them.
using ExtendedAttributes = std::vector<std::pair<std::string, std::string>>;

// Gives the file open as `to` exactly the extended attributes of the file
// open as `from`: those `from` lacks (an ACL inherited from the folder's
// default ACL, say) are removed, the others copied. The access ACL is one
// of them, so who may read and write stays as it was. The ACL and the
// user.* attributes must arrive; others (security.*, trusted.*) are copied
// where the process may. `pageName` names the page in messages. Gives the
// attributes `from` held as they were read, copied or not.
Expected<ExtendedAttributes> copyExtendedAttributes(int from, int to, std::string_view pageName);
// Whether the file open as `fd` holds exactly these attributes; false also
// where they cannot be read.
bool holdsExtendedAttributes(int fd, const ExtendedAttributes& attributes);
