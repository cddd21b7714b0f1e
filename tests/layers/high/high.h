/*
 * Declares High() alone; the dependency on Low() stays in the source file.
 */
#ifndef LAYERS_HIGH_HIGH_H_
#define LAYERS_HIGH_HIGH_H_

int High();

#endif  // LAYERS_HIGH_HIGH_H_
