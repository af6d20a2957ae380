// The named-node tree: path resolution, lookup, creation, sibling order, deletion.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/bytes.h"
#include "core/engine.h"
#include "graphics/tree.h"
#include "platform/headless/headless.h"

namespace {

// Gives the engine a catalogue whose texts show their arguments, so tests can read them back.
void LoadArgumentCatalogue(Engine& engine, std::initializer_list<int32_t> codes) {
  // The image is a 16-byte zeroed header with the entry count written little-endian at byte 8.
  // Each code then adds its 32-bit little-endian value and the text "[%s]" with its closing zero
  // byte, which sizeof counts. Two codes give 16 + 2 × (4 + 5) = 34 bytes.
  std::vector<uint8_t> image(16, 0);
  StoreLe32(image.data() + 8, static_cast<uint32_t>(codes.size()));
  for (int32_t code : codes) {
    uint8_t b[4];
    StoreLe32(b, static_cast<uint32_t>(code));
    image.insert(image.end(), b, b + 4);
    const char text[] = "[%s]";
    image.insert(image.end(), text, text + sizeof text);
  }
  ASSERT_TRUE(ParseErrorCatalogue(engine.core.error.catalogue, image));
}

struct ResolveCase {
  const char* name;
  const char* base;
  const char* path;
  bool designates_set;
};

// Traced: "a/./b/../c/" on base W0 drops ".", lets ".." remove "b", and takes the trailing slash
// as marking a set, giving "W0/a/c" with the set flag. A leading ":" ignores the base, and an
// empty base adds no prefix.
TEST(ResolvePath, NormalisesNames) {
  const ResolveCase cases[] = {
      {"a/./b/../c/", "W0", "W0/a/c", true},
      {":/bg", "W0", "bg", false},
      {":bg", "W0", "bg", false},
      {"bg", "W0", "W0/bg", false},
      {"/bg", "W0", "W0/bg", false},  // one leading slash is dropped
      {"bg.3", "W0", "W0/bg.3", false},
      {"bg", "", "bg", false},
      {"sub/", "", "sub", true},
      {"../x", "W0", "x", false},        // ".." at the top level empties the result
      {"a/..", "W0", "W0/a/..", false},  // ".." not followed by a slash is an ordinary segment
      {"a/.", "W0", "W0/a/.", false},
      {":", "W0", "", false},
      {"\x83\x41/b", "W0", "W0/\x83\x41/b", false},  // a double-byte segment
  };
  HeadlessPlatform platform;
  Engine engine(platform);
  for (const ResolveCase& c : cases) {
    // Both outputs start opposite to what each case expects, so a pass proves ResolvePath wrote
    // them.
    std::string path = "junk";
    bool is_set = !c.designates_set;
    ASSERT_EQ(ResolvePath(engine, c.name, c.base, &path, &is_set), 0) << c.name;
    EXPECT_EQ(path, c.path) << c.name;
    EXPECT_EQ(is_set, c.designates_set) << c.name;
  }
  EXPECT_EQ(engine.core.error.last_code, 0);
}

TEST(ResolvePath, SpaceInASegmentIsRefused) {
  HeadlessPlatform platform;
  Engine engine(platform);
  // With the catalogue text "[%s]", last_text shows the argument: the whole joined path, base
  // included.
  LoadArgumentCatalogue(engine, {100242});
  std::string path;
  bool is_set = false;
  EXPECT_EQ(ResolvePath(engine, "a b/c", "W0", &path, &is_set), -1);
  EXPECT_EQ(engine.core.error.last_code, 100242);
  EXPECT_EQ(engine.core.error.last_text, "[W0/a b/c]");
  EXPECT_TRUE(path.empty());
}

// Counts released records so that tests see what DeleteNode and the tree's end release.
void CountRelease(void* context, TreeNode& node) {
  // context is the vector handed to NodeTree's constructor; each released node's name is appended
  // in release order.
  auto* released = static_cast<std::vector<std::string>*>(context);
  released->push_back(node.name);
}

std::vector<std::string> ChildNames(const TreeNode& node) {
  std::vector<std::string> names;
  // Follows the sibling links, so the names come out in sibling order, which the order keys decide
  // rather than creation order.
  for (const TreeNode* c = node.first_child; c != nullptr; c = c->next_sibling) {
    names.push_back(c->name);
  }
  return names;
}

class TreeTest : public ::testing::Test {
 protected:
  TreeNode* Create(const char* path, bool is_set, int64_t key) {
    return CreateNode(engine, tree.root, path, is_set, key);
  }

  HeadlessPlatform platform;
  Engine engine{platform};
  std::vector<std::string> released;
  // Declared after released because it holds released's address and its destructor reports through
  // CountRelease. Members are destroyed in reverse order, so the tree ends first.
  NodeTree tree{CountRelease, &released};
};

TEST_F(TreeTest, FindsSetsAndPlainNodesByKind) {
  TreeNode* w0 = Create("W0", true, 1);
  TreeNode* bg = Create("W0/bg", false, 1);
  TreeNode* sub = Create("W0/sub", true, 2);
  TreeNode* plain_sub = Create("W0/sub", false, 3);  // a plain node may share a set's name
  TreeNode* x = Create("W0/sub/x", false, 1);
  ASSERT_TRUE(w0 && bg && sub && plain_sub && x);

  // A set's key is NameKey with the set flag and carries the top bit, while a plain node's key
  // lacks it; that is how a set and a plain node can share "W0/sub".
  EXPECT_EQ(w0->name_key, NameKey("W0", true));
  EXPECT_EQ(w0->name_key & 0x80000000u, 0x80000000u);
  EXPECT_EQ(bg->name_key & 0x80000000u, 0u);
  EXPECT_EQ(FindNode(tree.root, "W0", NodeKind::kSet), w0);
  EXPECT_EQ(FindNode(tree.root, "W0", NodeKind::kPlain), nullptr);
  EXPECT_EQ(FindNode(tree.root, "W0/bg", NodeKind::kPlain), bg);
  EXPECT_EQ(FindNode(tree.root, "W0/bg", NodeKind::kSet), nullptr);
  EXPECT_EQ(FindNode(tree.root, "W0/bg", NodeKind::kEither), bg);
  EXPECT_EQ(FindNode(tree.root, "W0/sub", NodeKind::kSet), sub);
  EXPECT_EQ(FindNode(tree.root, "W0/sub", NodeKind::kPlain), plain_sub);
  EXPECT_EQ(FindNode(tree.root, "W0/sub/x", NodeKind::kPlain), x);
  EXPECT_EQ(FindNode(tree.root, "W0/nope/x", NodeKind::kPlain), nullptr);
  EXPECT_EQ(FindNode(tree.root, "W0/BG", NodeKind::kPlain), nullptr);  // names keep their case
  EXPECT_EQ(x->parent, sub);
  // child_count counts direct children only: x, and not the plain W0/sub, which is W0's child.
  EXPECT_EQ(sub->child_count, 1);
}

TEST_F(TreeTest, CreationErrors) {
  LoadArgumentCatalogue(engine, {100230});
  ASSERT_NE(Create("W0", true, 1), nullptr);
  // The missing intermediate set is reported by its own segment name, not by the full path.
  EXPECT_EQ(Create("W0/missing/x", false, 1), nullptr);
  EXPECT_EQ(engine.core.error.last_code, 100230);
  EXPECT_EQ(engine.core.error.last_text, "[missing]");
  // A null path fails with 900020, for which the loaded catalogue has no text, and nothing is
  // added: the root still holds only W0.
  EXPECT_EQ(Create(nullptr, false, 1), nullptr);
  EXPECT_EQ(engine.core.error.last_code, 900020);
  EXPECT_EQ(tree.root.child_count, 1);
}

TEST_F(TreeTest, SiblingOrderKeepsInsertionAmongEqualKeys) {
  // Keys 5, 5, 5, 3, 9, 5 sort ascending, with ties kept in creation order, so d lands after c yet
  // before high although it was created last.
  Create("a", false, 5);
  Create("b", false, 5);
  Create("c", false, 5);
  Create("low", false, 3);
  Create("high", false, 9);
  Create("d", false, 5);
  EXPECT_EQ(ChildNames(tree.root), (std::vector<std::string>{"low", "a", "b", "c", "d", "high"}));
  EXPECT_EQ(NthChild(&tree.root, 1)->name, "low");
  EXPECT_EQ(NthChild(&tree.root, 6)->name, "high");
  EXPECT_EQ(NthChild(&tree.root, 7), nullptr);
  EXPECT_EQ(NthChild(&tree.root, 0), nullptr);
}

TEST_F(TreeTest, ReorderingMovesNodes) {
  TreeNode* a = Create("a", false, 1);
  TreeNode* b = Create("b", false, 2);
  TreeNode* c = Create("c", false, 3);
  // Keys were a=1, b=2, c=3; a's new 10 is the largest, so a moves to the end of the list.
  SetOrderKey(a, 10);  // the bottom-most moves to the top
  EXPECT_EQ(ChildNames(tree.root), (std::vector<std::string>{"b", "c", "a"}));
  // SwapOrder trades both the keys and the positions: b takes 10 and a takes 2, giving a(2), c(3),
  // b(10).
  SwapOrder(b, a);
  EXPECT_EQ(ChildNames(tree.root), (std::vector<std::string>{"a", "c", "b"}));
  EXPECT_EQ(a->order_key, 2);
  EXPECT_EQ(b->order_key, 10);
  SetOrderKey(c, 2);  // an equal key puts the moved node after the existing one
  EXPECT_EQ(ChildNames(tree.root), (std::vector<std::string>{"a", "c", "b"}));
  // After the moves the list ends stay linked correctly: last_child, the last node's next link and
  // the first node's previous link.
  EXPECT_EQ(tree.root.last_child, b);
  EXPECT_EQ(b->next_sibling, nullptr);
  EXPECT_EQ(tree.root.first_child->prev_sibling, nullptr);
  EXPECT_EQ(FindNode(tree.root, "c", NodeKind::kPlain), c);  // the index is unaffected
}

TEST_F(TreeTest, DeletingASetDeletesItsSubtreeDepthFirst) {
  Create("W0", true, 1);
  Create("W0/s", true, 1);
  Create("W0/s/a", false, 1);
  Create("W0/s/t", true, 2);
  Create("W0/s/t/b", false, 1);
  Create("W0/keep", false, 2);
  // Release order: s's children are taken last to first (t before a), each subtree before its
  // node, and s itself last; keep is untouched.
  DeleteNode(tree, FindNode(tree.root, "W0/s", NodeKind::kSet));
  EXPECT_EQ(released, (std::vector<std::string>{"b", "t", "a", "s"}));
  EXPECT_EQ(FindNode(tree.root, "W0/s", NodeKind::kSet), nullptr);
  EXPECT_EQ(ChildNames(*FindNode(tree.root, "W0", NodeKind::kSet)),
            std::vector<std::string>{"keep"});
}

TEST_F(TreeTest, ChildIndexGrowsPastItsOriginalSize) {
  // More children than the original fixed index held, deleted in a scattered order, with the
  // bucket tables checked against the keys after every step.
  ASSERT_NE(Create("W0", true, 1), nullptr);
  const int kCount = 4200;
  for (int i = 0; i < kCount; ++i) {
    std::string path = "W0/n" + std::to_string(i);
    ASSERT_NE(Create(path.c_str(), false, i % 7), nullptr);
  }
  TreeNode* w0 = FindNode(tree.root, "W0", NodeKind::kSet);
  // The index holds one sorted key per child. Bucket b covers exactly the keys whose top byte is
  // b, and each bucket starts where the previous one ends, so bucket_start is also read at index
  // 256.
  auto check_index = [&]() {
    const ChildIndex& index = *w0->index;
    ASSERT_EQ(index.index_keys.size(), static_cast<size_t>(w0->child_count));
    for (size_t i = 1; i < index.index_keys.size(); ++i) {
      ASSERT_LE(index.index_keys[i - 1], index.index_keys[i]);
    }
    for (uint32_t b = 0; b < 256; ++b) {
      for (uint32_t s = index.bucket_start[b]; s < index.bucket_start[b] + index.bucket_count[b];
           ++s) {
        ASSERT_EQ(index.index_keys[s] >> 24, b);
      }
      ASSERT_EQ(index.bucket_start[b + 1], index.bucket_start[b] + index.bucket_count[b]);
    }
  };
  check_index();
  // Deletes n0, n3, n6 and so on: 1400 children, leaving 2800.
  for (int i = 0; i < kCount; i += 3) {
    std::string path = "W0/n" + std::to_string(i);
    DeleteNode(tree, FindNode(tree.root, path, NodeKind::kPlain));
  }
  check_index();
  for (int i = 0; i < kCount; ++i) {
    std::string path = "W0/n" + std::to_string(i);
    TreeNode* node = FindNode(tree.root, path, NodeKind::kPlain);
    if (i % 3 == 0) {
      EXPECT_EQ(node, nullptr) << path;
    } else {
      ASSERT_NE(node, nullptr) << path;
      EXPECT_EQ(node->name, "n" + std::to_string(i));
    }
  }
}

TEST(NodeTree, EndingTheTreeReleasesEveryRecordAndTheRoot) {
  HeadlessPlatform platform;
  Engine engine(platform);
  std::vector<std::string> released;
  {
    NodeTree tree(CountRelease, &released);
    // The root is named so that its own release shows up in the list.
    tree.root.name = "(root)";
    CreateNode(engine, tree.root, "g", true, 1);
    CreateNode(engine, tree.root, "g/t", false, 1);
  }
  // Leaving the scope ends the tree, releasing the child t, then the set g, then the root.
  EXPECT_EQ(released, (std::vector<std::string>{"t", "g", "(root)"}));
}

}  // namespace
