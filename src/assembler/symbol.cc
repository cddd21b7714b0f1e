#include "assembler/symbol.h"

#include <cstring>
#include <new>

Symbol* Symbol::Record(Symbol** head, std::string_view name, int32_t value) {
  Symbol* record = new (std::nothrow) Symbol();
  if (record == nullptr) return nullptr;
  record->name = new (std::nothrow) char[name.size() + 1];
  if (record->name == nullptr) {
    delete record;
    return nullptr;
  }
  std::memcpy(record->name, name.data(), name.size());
  record->name[name.size()] = '\0';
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
