/*
 * Declares Low(), which High() builds on, and includes nothing itself.
 */
#ifndef LAYERS_LOW_LOW_H_
#define LAYERS_LOW_LOW_H_

int Low();

#endif  // LAYERS_LOW_LOW_H_
