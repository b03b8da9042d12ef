// Where POSIX offers no call for extended attributes or ACLs, the
// permission bits carry the page's access rights alone: nothing more to copy.

#include "page/extended_attributes.h"

Expected<ExtendedAttributes> copyExtendedAttributes(int, int, std::string_view) {
  return ExtendedAttributes{};
}

bool holdsExtendedAttributes(int, const ExtendedAttributes&) {
  return true;
}
