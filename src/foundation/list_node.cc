#include "foundation/list_node.h"

NodeList::~NodeList() {
  DeleteAll();
}

ListNode* NodeList::At(int32_t index) const {
  if (index < 0) return nullptr;
  ListNode* node = head;
  for (int32_t i = 0; node != nullptr && i < index; ++i)
    node = node->next;
  return node;
}

bool NodeList::DeleteAll() {
  // Iterative, so a long list costs no stack; a node that is itself a list
  // empties its own nodes the same way when it is destroyed.
  while (head != nullptr) {
    ListNode* following = head->next;
    head->next = nullptr;
    delete head;
    head = following;
  }
  tail = nullptr;
  count = 0;
  return true;
}

bool NodeList::DetachAll() {
  while (head != nullptr) {
    ListNode* following = head->next;
    head->prev = nullptr;
    head->next = nullptr;
    head = following;
  }
  tail = nullptr;
  count = 0;
  return true;
}

void NodeList::TakeAll(NodeList& other) {
  if (other.head == nullptr || &other == this) return;
  if (tail == nullptr) {
    head = other.head;
    head->prev = nullptr;
  } else {
    tail->next = other.head;
    other.head->prev = tail;
  }
  tail = other.tail;
  count += other.count;
  other.head = nullptr;
  other.tail = nullptr;
  other.count = 0;
}
