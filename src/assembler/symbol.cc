/*
 * Puts a record and its name into one arena block and links it in at the front of a chain.
 */
#include "assembler/symbol.h"

#include <cstring>
#include <new>

Symbol* Symbol::Record(Arena& arena, Symbol** head, std::string_view name, int32_t value) {
  // Written as a subtraction so that the test itself cannot wrap around.
  if (name.size() > SIZE_MAX - sizeof(Symbol) - kScanPadding) return nullptr;
  char* bytes = static_cast<char*>(arena.Allocate(sizeof(Symbol) + name.size() + kScanPadding));
  if (bytes == nullptr) return nullptr;
  Symbol* record = new (bytes) Symbol();
  record->name = bytes + sizeof(Symbol);
  std::memcpy(record->name, name.data(), name.size());
  std::memset(record->name + name.size(), 0, kScanPadding);
  record->value = value;
  record->next = *head;
  *head = record;
  return record;
}
