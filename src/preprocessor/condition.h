#ifndef VELDRIN_PREPROCESSOR_CONDITION_H_
#define VELDRIN_PREPROCESSOR_CONDITION_H_

#include "foundation/list_node.h"
#include "foundation/text.h"

// A condition of conditional compilation: either composite, with exactly two
// operand Conditions in its list, true when neither operand is true; or a
// name, with no nodes, true when the environment variable `name` is set to a
// value that is not false.
class Condition : public NodeList {
 public:
  Condition() = default;
  // Destroys the name, then the operands with their trees.
  ~Condition() override = default;

  // The value, with the environment read at the time of the call. Both
  // operands of a composite are always evaluated.
  bool Evaluate() const;

  Text name;
};

#endif  // VELDRIN_PREPROCESSOR_CONDITION_H_
