#pragma once

// Whether two DACLs grant the same: the same entries, byte for byte, in the
// same order (an entry's size alone says nothing of whom it grants what).
// A null DACL (everyone may do anything) equals only another null one.

#include <windows.h>

bool sameAccess(PACL a, PACL b);
