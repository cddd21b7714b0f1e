#include "assembler/symbol.h"

#include <cstring>
#include <new>

Symbol* Symbol::Record(Symbol** head, std::string_view name, int32_t value) {
  Symbol* record = new (std::nothrow) Symbol();
  if (record == nullptr) return nullptr;
  // The zero bytes after the name let the parser, which reads expression
  // texts again, look eight bytes ahead of any position.
  record->name = new (std::nothrow) char[name.size() + kNamePadding]();
  if (record->name == nullptr) {
    delete record;
    return nullptr;
  }
  std::memcpy(record->name, name.data(), name.size());
  record->value = value;
  record->next = *head;
  *head = record;
  return record;
}

Symbol::~Symbol() {
  delete[] name;
  // Detach each follower before destroying it, so no destructor recurses.
  Symbol* rest = next;
  while (rest != nullptr) {
    Symbol* following = rest->next;
    rest->next = nullptr;
    delete rest;
    rest = following;
  }
}
