#ifndef VELDRIN_FOUNDATION_LIST_NODE_H_
#define VELDRIN_FOUNDATION_LIST_NODE_H_

#include <cstdint>

// Base of every object that can stand in a NodeList. The links live in the
// node itself, so linking never allocates; a node is in at most one list.
class ListNode {
 public:
  ListNode() = default;
  ListNode(const ListNode&) = delete;
  ListNode& operator=(const ListNode&) = delete;
  // Leaves the links and the neighbours alone: a node must be out of its list,
  // or be destroyed by the list itself, when it is destroyed.
  virtual ~ListNode() = default;

  ListNode* next = nullptr;
  ListNode* prev = nullptr;
};

// An intrusive, doubly linked list that owns its nodes. It is itself a node,
// so a list can be an element of another list (trees of lists).
class NodeList : public ListNode {
 public:
  NodeList() = default;
  // Destroys every node still in the list.
  ~NodeList() override;

  // Links `node` at the tail and takes ownership of it. A null node leaves the
  // list unchanged and returns false; otherwise returns true. The node must be
  // in no list.
  bool Append(ListNode* node);

  // Returns the node at 0-based position `index` from the head, or null when
  // the index is negative or not less than the number of nodes.
  ListNode* At(int32_t index) const;

  // Unlinks the first node and gives it back to the caller, with both links
  // null; null when the list is empty.
  ListNode* TakeHead();

  // Moves every node of `other` to the tail of this list, in order, and
  // empties `other`; costs the same for any number of nodes.
  void TakeAll(NodeList& other);

  // Destroys every node, first to last, and empties the list. Returns true.
  virtual bool DeleteAll();

  // Empties the list without destroying the nodes, which belong to the caller
  // again with both links null. Returns true.
  virtual bool DetachAll();

  ListNode* head = nullptr;
  ListNode* tail = nullptr;
  int32_t count = 0;
};

// Append and TakeHead are defined here: lists of short-lived nodes (the
// arguments of a macro invocation) call them for every node.
inline bool NodeList::Append(ListNode* node) {
  if (node == nullptr) return false;
  node->next = nullptr;
  if (tail == nullptr) {
    head = node;
    tail = node;
    count = 1;
    return true;
  }
  node->prev = tail;
  tail->next = node;
  tail = node;
  ++count;
  return true;
}

inline ListNode* NodeList::TakeHead() {
  ListNode* node = head;
  if (node == nullptr) return nullptr;
  head = node->next;
  if (head == nullptr) {
    tail = nullptr;
  } else {
    head->prev = nullptr;
  }
  --count;
  node->next = nullptr;
  node->prev = nullptr;
  return node;
}

#endif  // VELDRIN_FOUNDATION_LIST_NODE_H_
