/*
 * No extended attributes: nothing is copied, and every file holds them.
 */
#include "replace/extended_attributes.h"

ReplaceExpected<ExtendedAttributes> copyExtendedAttributes(int, int) {
  return ExtendedAttributes{};
}

bool holdsExtendedAttributes(int, const ExtendedAttributes&) {
  return true;
}
