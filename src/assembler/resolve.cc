// The second pass: references and deferred expressions patched into cells.

#include <cstdio>

#include "assembler/assembler.h"
#include "foundation/ascii.h"
#include "machine/cell_arithmetic.h"

size_t Assembler::NameHash::operator()(std::string_view name) const {
  // FNV-1a over the upper-cased bytes.
  uint64_t hash = 14695981039346656037ull;
  for (const char c : name)
    hash = (hash ^ static_cast<unsigned char>(AsciiUpper(c))) * 1099511628211ull;
  return static_cast<size_t>(hash);
}

bool Assembler::NameEqual::operator()(std::string_view a, std::string_view b) const {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (AsciiUpper(a[i]) != AsciiUpper(b[i])) return false;
  }
  return true;
}

const Symbol* Assembler::FindLabel(std::string_view name) const {
  const auto found = labelIndex_.find(name);
  return found == labelIndex_.end() ? nullptr : found->second;
}

bool Assembler::Resolve() {
  // Walks from each chain's head, so the record standing last in the source
  // is met (and reported) first.
  for (const Symbol* reference = references; reference != nullptr; reference = reference->next) {
    const Symbol* label = FindLabel(reference->name);
    if (label == nullptr) {
      std::printf("*** ERROR, unable to resolve label %s\n", reference->name);
      return false;
    }
    const Cell target = WrapAdd(label->value, 1);
    machine.cells[reference->value] = reference->indirect ? WrapNegate(target) : target;
  }
  for (const Symbol* expression = expressions; expression != nullptr;
       expression = expression->next) {
    cursor = expression->name;
    nesting_ = 0;
    int32_t value = 0;
    if (!EvaluateSum(&value)) {
      std::printf("*** ERROR, unable to resolve expression %s\n", expression->name);
      return false;
    }
    machine.cells[expression->value] = value;
  }
  return true;
}
