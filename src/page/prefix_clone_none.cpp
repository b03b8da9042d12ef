// Block sharing where the system offers no way to ask for it: the page is
// always written in full.

#include "page/prefix_clone.h"

bool clonePageInto(int, int, int* error) {
  *error = 0;
  return false;
}
