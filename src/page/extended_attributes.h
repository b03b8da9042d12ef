#pragma once

#include <string_view>

#include "base/status.h"

// Gives the file open as `to` exactly the extended attributes of the file
// open as `from`: those `from` lacks (an ACL inherited from the folder's
// default ACL, say) are removed, the others copied. The access ACL is one
// of them, so who may read and write stays as it was. The ACL and the
// user.* attributes must arrive; others (security.*, trusted.*) are copied
// where the process may. `pageName` names the page in messages.
Status copyExtendedAttributes(int from, int to, std::string_view pageName);
