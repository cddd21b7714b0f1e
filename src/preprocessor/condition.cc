/*
 * Parses and evaluates conditions over environment variables, built from one operator, ~X.~Y,
 * which holds when neither side does. ParseCondition and ParseOperand call each other to build a
 * binary tree, with variable names at the leaves and parentheses around nested conditions.
 * Evaluate walks that tree and reads the environment on each call, so a later change of a variable
 * counts.
 */
#include "preprocessor/condition.h"

#include <cstdlib>
#include <memory>
#include <new>

#include "foundation/ascii.h"
#include "preprocessor/preprocessor.h"

bool Condition::Evaluate() const {
  if (count == 2) {
    const bool first = static_cast<const Condition*>(head)->Evaluate();
    const bool second = static_cast<const Condition*>(tail)->Evaluate();
    return !first && !second;
  }
  const char* variable = name.CStr();
  if (variable == nullptr || variable[0] == '\0') return false;
  const char* value = std::getenv(variable);
  // An unset variable is false, and so is a value beginning with 0, such as "01"; a variable set
  // to the empty string counts as true.
  if (value == nullptr || value[0] == '0') return false;
  return !EqualsIgnoringAsciiCase(value, "FALSE");
}

namespace {

std::unique_ptr<Condition> NoMemory(bool* outOfMemory) {
  if (outOfMemory != nullptr) *outOfMemory = true;
  return nullptr;
}

}  // namespace

// The cursor advances only on success. Null means either text that does not match or failed
// memory, and only the latter sets *outOfMemory.
std::unique_ptr<Condition> Preprocessor::ParseCondition(char*& cursor, bool* outOfMemory) {
  if (*cursor != '~') return nullptr;
  char* p = cursor + 1;
  std::unique_ptr<Condition> first = ParseOperand(p, outOfMemory);
  if (first == nullptr || p[0] != '.' || p[1] != '~') return nullptr;
  p += 2;
  std::unique_ptr<Condition> second = ParseOperand(p, outOfMemory);
  if (second == nullptr) return nullptr;
  std::unique_ptr<Condition> composite(new (std::nothrow) Condition());
  if (composite == nullptr) return NoMemory(outOfMemory);
  composite->Append(first.release());
  composite->Append(second.release());
  cursor = p;
  return composite;
}

std::unique_ptr<Condition> Preprocessor::ParseOperand(char*& cursor, bool* outOfMemory) {
  if (*cursor == '(') {
    char* p = cursor + 1;
    std::unique_ptr<Condition> inner = ParseCondition(p, outOfMemory);
    if (inner == nullptr || *p != ')') return nullptr;
    cursor = p + 1;
    return inner;
  }
  char* end = cursor;
  while (*end != '\0' && *end != '.' && *end != ')')
    ++end;
  std::unique_ptr<Condition> named(new (std::nothrow) Condition());
  if (named == nullptr) return NoMemory(outOfMemory);
  if (named->name.Assign(cursor, static_cast<size_t>(end - cursor)).CStr() == nullptr) {
    return NoMemory(outOfMemory);
  }
  cursor = end;
  return named;
}
