/*
 * Declares Side() and includes nothing, so including it adds no dependency.
 */
#ifndef LAYERS_SIDE_SIDE_H_
#define LAYERS_SIDE_SIDE_H_

int Side();

#endif  // LAYERS_SIDE_SIDE_H_
