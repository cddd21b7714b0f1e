/*
 * Checks a doubly linked list whose nodes carry their own prev and next pointers and which is a
 * node itself, so that lists can nest. Nodes that log an id when destroyed show what the list
 * deletes and in which order, while one helper walks the links after changes. The list owns what
 * is appended to it: DeleteAll and the destructor delete the nodes, whereas DetachAll, TakeAll and
 * TakeHead pass them on alive. A test that logs declares its log before its lists, since list
 * destructors may still write to it.
 */
#include "foundation/list_node.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// A node that logs its destruction.
class Probe : public ListNode {
 public:
  Probe(int id, std::vector<int>* log) : id_(id), log_(log) {}
  ~Probe() override { log_->push_back(id_); }

 private:
  int id_;
  std::vector<int>* log_;
};

// One forward walk covers both directions, because each prev is compared with the node just left.
// An empty list must therefore have a null tail as well as a null head.
void ExpectConsistent(const NodeList& list) {
  int32_t forward = 0;
  const ListNode* last = nullptr;
  for (const ListNode* n = list.head; n != nullptr; n = n->next) {
    EXPECT_EQ(n->prev, last);
    last = n;
    ++forward;
  }
  EXPECT_EQ(last, list.tail);
  EXPECT_EQ(forward, list.count);
  EXPECT_EQ(list.head == nullptr, list.count == 0);
}

TEST(NodeListTest, EmptyList) {
  NodeList list;
  EXPECT_EQ(list.At(0), nullptr);
  EXPECT_TRUE(list.DeleteAll());
  EXPECT_TRUE(list.DetachAll());
  ExpectConsistent(list);
}

TEST(NodeListTest, AppendLinksAndPositions) {
  std::vector<int> log;
  NodeList list;
  Probe* nodes[3] = {new Probe(1, &log), new Probe(2, &log), new Probe(3, &log)};
  for (Probe* node : nodes)
    EXPECT_TRUE(list.Append(node));
  ExpectConsistent(list);
  EXPECT_EQ(list.At(0), nodes[0]);
  EXPECT_EQ(list.At(2), nodes[2]);
  // With three nodes, index 3 is the first past the end; it gives null, not the tail.
  EXPECT_EQ(list.At(3), nullptr);
  EXPECT_EQ(list.At(-1), nullptr);
  EXPECT_EQ(nodes[1]->prev, nodes[0]);
  EXPECT_EQ(nodes[1]->next, nodes[2]);
}

TEST(NodeListTest, AppendOfNullChangesNothing) {
  std::vector<int> log;
  NodeList list;
  list.Append(new Probe(1, &log));
  EXPECT_FALSE(list.Append(nullptr));
  ExpectConsistent(list);
  EXPECT_EQ(list.count, 1);
}

TEST(NodeListTest, DestroysNodesInOrderAndCanBeRefilled) {
  std::vector<int> log;
  {
    NodeList list;
    for (int id = 1; id <= 3; ++id)
      list.Append(new Probe(id, &log));
    list.DeleteAll();
    EXPECT_EQ(log, (std::vector<int>{1, 2, 3}));
    ExpectConsistent(list);
    list.Append(new Probe(4, &log));
    EXPECT_EQ(list.count, 1);
  }
  // Only 4 is new: after DeleteAll the list no longer refers to nodes 1 to 3, so its destructor
  // does not delete them again.
  EXPECT_EQ(log, (std::vector<int>{1, 2, 3, 4}));
}

TEST(NodeListTest, NestedListsGoWithTheirRoot) {
  std::vector<int> log;
  {
    NodeList outer;
    // On the heap, because the outer list deletes it like any other node.
    auto* inner = new NodeList();
    inner->Append(new Probe(1, &log));
    inner->Append(new Probe(2, &log));
    outer.Append(inner);
    outer.Append(new Probe(3, &log));
    EXPECT_EQ(inner->count, 2);
    EXPECT_TRUE(log.empty());
  }
  // The inner list is the first node of the outer one and deletes its own nodes as it goes, so 1
  // and 2 come before 3.
  EXPECT_EQ(log, (std::vector<int>{1, 2, 3}));
}

TEST(NodeListTest, DetachedNodesMoveToAnotherList) {
  std::vector<int> log;
  NodeList first;
  NodeList second;
  Probe* a = new Probe(1, &log);
  Probe* b = new Probe(2, &log);
  first.Append(a);
  first.Append(b);
  first.DetachAll();
  ExpectConsistent(first);
  EXPECT_EQ(a->next, nullptr);
  EXPECT_EQ(b->prev, nullptr);
  // Appended in reverse order, so a link left over from the first list would show in the check
  // below.
  second.Append(b);
  second.Append(a);
  ExpectConsistent(second);
  EXPECT_TRUE(log.empty());
}

TEST(NodeListTest, TakeAllSplicesAndTakeHeadUnlinks) {
  std::vector<int> log;
  NodeList to;
  NodeList from;
  to.Append(new Probe(1, &log));
  from.Append(new Probe(2, &log));
  from.Append(new Probe(3, &log));
  to.TakeAll(from);
  ExpectConsistent(to);
  ExpectConsistent(from);
  EXPECT_EQ(to.count, 3);
  EXPECT_EQ(from.head, nullptr);
  from.TakeAll(to);  // into an empty list
  ExpectConsistent(from);
  EXPECT_EQ(from.count, 3);
  from.TakeAll(from);  // from itself: nothing moves
  EXPECT_EQ(from.count, 3);

  ListNode* first = from.TakeHead();
  ExpectConsistent(from);
  EXPECT_EQ(first->next, nullptr);
  EXPECT_EQ(first->prev, nullptr);
  EXPECT_EQ(from.count, 2);
  // A node taken from the head belongs to the caller, who has to delete it.
  delete first;
  delete from.TakeHead();
  delete from.TakeHead();
  ExpectConsistent(from);
  EXPECT_EQ(from.TakeHead(), nullptr);
  EXPECT_EQ(log, (std::vector<int>{1, 2, 3}));
}

// Deleting a very long list must not recurse per node.
TEST(NodeListTest, LongListsAreReleasedIteratively) {
  NodeList list;
  for (int i = 0; i < 1000000; ++i)
    list.Append(new ListNode());
  EXPECT_EQ(list.count, 1000000);
  list.DeleteAll();
  EXPECT_EQ(list.count, 0);
}

}  // namespace
