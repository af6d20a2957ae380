// The named-node tree: layers, script threads, sounds and menus all hang their records under a
// root of their own and address them with slash-separated paths. This module owns the nodes, the
// name keys, the child index, the sibling order and path resolution; what a node's record is
// belongs to the subsystem that owns the tree.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

struct Engine;
struct TreeNode;

// The child index of one node: keys ascending with their nodes in parallel, and per top byte b of
// the key the first slot (bucket_start[b]) and the number of keys (bucket_count[b]). It grows with
// the children instead of stopping at a fixed size.
struct ChildIndex {
  std::vector<uint32_t> index_keys;          // ascending
  std::vector<TreeNode*> index_nodes;        // parallel to index_keys
  std::array<uint32_t, 257> bucket_start{};  // first slot of top byte b; entry 256 = slot count
  std::array<uint32_t, 256> bucket_count{};  // keys with top byte b
};

// One named object. Nodes are created by CreateNode and freed by DeleteNode (or with their tree).
struct TreeNode {
  TreeNode* first_child = nullptr;    // bottom-most child (drawn / visited first)
  TreeNode* last_child = nullptr;     // top-most child
  TreeNode* prev_sibling = nullptr;   // neighbour below in the parent's child list
  TreeNode* next_sibling = nullptr;   // neighbour above
  TreeNode* parent = nullptr;         // owning node; null for a root
  std::string name;                   // last path segment (Shift-JIS bytes, case-sensitive)
  uint32_t name_key = 0;              // bit 31: the node is a set; bits 0-30: hash of the name
  std::unique_ptr<ChildIndex> index;  // created with the first child
  int32_t child_count = 0;            // children in the child list
  int64_t order_key = 0;              // stacking key among siblings; lower keys come first
  uint8_t is_set = 0;                 // 1 for a set (layer set, thread group, sound group)
  void* record = nullptr;             // the owning subsystem's record (LayerRecord for layers)
};

// Called for every node DeleteNode frees, after the node left its parent and before it is freed,
// so that the owning subsystem can release node.record.
using ReleaseRecordFn = void (*)(void* context, TreeNode& node);

// A tree: its root node and how its records are released. Deleting the tree deletes every node
// below the root (releasing their records) and releases the root's own record.
struct NodeTree {
  NodeTree() = default;
  NodeTree(ReleaseRecordFn release, void* context)
      : release_record(release), release_context(context) {}
  NodeTree(const NodeTree&) = delete;
  NodeTree& operator=(const NodeTree&) = delete;
  ~NodeTree();

  TreeNode root;                             // not itself addressable by a path
  ReleaseRecordFn release_record = nullptr;  // null = records are not owned by the tree
  void* release_context = nullptr;
};

// Which node a lookup wants for its last segment.
enum class NodeKind : int32_t {
  kPlain = 0,  // a plain node, found through the child index
  kSet = 1,    // a set, found by scanning the child list
  kEither = 2,
};

// The name key of a segment: MurmurHash2 of its bytes masked to 31 bits, bit 31 set for a set.
uint32_t NameKey(std::string_view name, bool is_set);

// Turns a script-supplied name into a normalised absolute path against base: "." and ".."
// segments are applied, ":" and ":/" start at the top of the tree, and a trailing "/" makes the
// name designate a set (the slash is dropped). A segment containing a space reports error 100242
// with the raw path; then -1 is returned and *path is left empty. 0 on success.
int ResolvePath(Engine& engine, std::string_view name, std::string_view base, std::string* path,
                bool* designates_set);

// The node at path below root, or null. Intermediate segments are sets; the last one is looked
// up by kind. An empty path names the child with the empty name.
TreeNode* FindNode(TreeNode& root, std::string_view path, NodeKind kind);

// Creates the node at path below root (its parent path must exist: error 100230 naming the missing
// segment), adds it to the parent's child index and inserts it among its siblings by order_key
// (after any siblings with an equal key). A null path reports internal error 900020; allocation
// failure 100010. Returns the new node (without a record) or null after reporting.
TreeNode* CreateNode(Engine& engine, TreeNode& root, const char* path, bool is_set,
                     int64_t order_key);

// Deletes node and, first, its whole subtree (depth-first): each node leaves its parent's index
// and list, its record is released through the tree and the node is freed.
void DeleteNode(NodeTree& tree, TreeNode* node);

// Moves node among its siblings to the place of a new order key.
void SetOrderKey(TreeNode* node, int64_t order_key);

// Exchanges the order keys of two nodes, re-inserting both.
void SwapOrder(TreeNode* a, TreeNode* b);

// Exchanges the names of two nodes, each keeping its kind, so that each name now finds the other
// node through its parent's child index.
void SwapNames(TreeNode* a, TreeNode* b);

// The n-th child in list order (1 = bottom-most), or null.
TreeNode* NthChild(const TreeNode* node, int64_t n);
