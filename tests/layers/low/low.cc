/*
 * Returns a constant; defining EXTRA_INCLUDE adds the header it names.
 */
#include "low/low.h"

#ifdef EXTRA_INCLUDE
#include EXTRA_INCLUDE
#endif

int Low() {
  return 1;
}
