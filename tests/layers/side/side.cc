/*
 * Returns a constant and calls into neither of the other layers.
 */
#include "side/side.h"

int Side() {
  return 2;
}
