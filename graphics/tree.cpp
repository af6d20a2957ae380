// The named-node tree: nodes, name keys, the child index, sibling order and path resolution.
#include "graphics/tree.h"

#include <new>
#include <utility>

#include "core/engine.h"
#include "core/sjis.h"
#include "storage/storage.h"

namespace {

constexpr uint32_t kSetKeyBit = 0x80000000u;

// The slot range of the child index that can hold keys with the top byte of key: from the
// bucket's first slot less one (the scan starts one slot early, which is harmless because that
// slot's key is smaller) to the end of the bucket.
void BucketRange(const ChildIndex& index, uint32_t key, uint32_t* first, uint32_t* end) {
  uint32_t b = key >> 24;
  uint32_t start = index.bucket_start[b];
  *first = start == 0 ? 0 : start - 1;
  *end = start + index.bucket_count[b];
}

// Adds node to parent's child index, before the first key not smaller than its own. Throws only
// std::bad_alloc (caught by the caller).
void IndexInsert(TreeNode& parent, TreeNode* node) {
  if (!parent.index) parent.index = std::make_unique<ChildIndex>();
  ChildIndex& index = *parent.index;
  uint32_t key = node->name_key;
  uint32_t first, end;
  BucketRange(index, key, &first, &end);
  uint32_t slot = first;
  while (slot < end && index.index_keys[slot] < key) ++slot;
  index.index_keys.insert(index.index_keys.begin() + slot, key);
  index.index_nodes.insert(index.index_nodes.begin() + slot, node);
  uint32_t b = key >> 24;
  for (uint32_t i = b + 1; i <= 256; ++i) ++index.bucket_start[i];
  ++index.bucket_count[b];
}

void IndexRemove(TreeNode& parent, const TreeNode* node) {
  if (!parent.index) return;
  ChildIndex& index = *parent.index;
  uint32_t first, end;
  BucketRange(index, node->name_key, &first, &end);
  for (uint32_t slot = first; slot < end; ++slot) {
    if (index.index_nodes[slot] != node) continue;
    index.index_keys.erase(index.index_keys.begin() + slot);
    index.index_nodes.erase(index.index_nodes.begin() + slot);
    uint32_t b = node->name_key >> 24;
    for (uint32_t i = b + 1; i <= 256; ++i) --index.bucket_start[i];
    --index.bucket_count[b];
    return;
  }
}

// Links node into parent's child list before the first sibling with a greater order key (after
// every sibling with an equal one). Scans from the top because new nodes usually go there.
void ListInsert(TreeNode& parent, TreeNode* node) {
  TreeNode* below = parent.last_child;
  while (below != nullptr && below->order_key > node->order_key) below = below->prev_sibling;
  TreeNode* above = below != nullptr ? below->next_sibling : parent.first_child;
  node->prev_sibling = below;
  node->next_sibling = above;
  if (below != nullptr) {
    below->next_sibling = node;
  } else {
    parent.first_child = node;
  }
  if (above != nullptr) {
    above->prev_sibling = node;
  } else {
    parent.last_child = node;
  }
  node->parent = &parent;
  ++parent.child_count;
}

void ListRemove(TreeNode& parent, TreeNode* node) {
  if (node->prev_sibling != nullptr) {
    node->prev_sibling->next_sibling = node->next_sibling;
  } else {
    parent.first_child = node->next_sibling;
  }
  if (node->next_sibling != nullptr) {
    node->next_sibling->prev_sibling = node->prev_sibling;
  } else {
    parent.last_child = node->prev_sibling;
  }
  node->prev_sibling = nullptr;
  node->next_sibling = nullptr;
  --parent.child_count;
}

// A set among node's children, found by scanning the child list.
TreeNode* FindSetChild(TreeNode& node, std::string_view name) {
  uint32_t key = NameKey(name, true);
  for (TreeNode* child = node.first_child; child != nullptr; child = child->next_sibling) {
    if (child->name_key == key && child->name == name) return child;
  }
  return nullptr;
}

// A plain node among node's children, found through the child index.
TreeNode* FindPlainChild(TreeNode& node, std::string_view name) {
  if (!node.index) return nullptr;
  const ChildIndex& index = *node.index;
  uint32_t key = NameKey(name, false);
  uint32_t first, end;
  BucketRange(index, key, &first, &end);
  for (uint32_t slot = first; slot < end; ++slot) {
    if (index.index_keys[slot] == key && index.index_nodes[slot]->name == name) {
      return index.index_nodes[slot];
    }
  }
  return nullptr;
}

// Walks the intermediate segments of path (every segment but the last) among sets. Returns the
// reached node and leaves the last segment in *last, or null with the missing segment in *last.
TreeNode* WalkToParent(TreeNode& root, std::string_view path, std::string_view* last) {
  TreeNode* node = &root;
  size_t start = 0;
  for (size_t slash = path.find('/'); slash != std::string_view::npos;
       slash = path.find('/', start)) {
    std::string_view segment = path.substr(start, slash - start);
    TreeNode* next = FindSetChild(*node, segment);
    if (next == nullptr) {
      *last = segment;
      return nullptr;
    }
    node = next;
    start = slash + 1;
  }
  *last = path.substr(start);
  return node;
}

void FreeSubtree(NodeTree& tree, TreeNode* node) {
  while (node->last_child != nullptr) FreeSubtree(tree, node->last_child);
  if (node->parent != nullptr) {
    IndexRemove(*node->parent, node);
    ListRemove(*node->parent, node);
    node->parent = nullptr;
  }
  if (tree.release_record != nullptr) tree.release_record(tree.release_context, *node);
  node->record = nullptr;
  delete node;
}

}  // namespace

NodeTree::~NodeTree() {
  while (root.last_child != nullptr) FreeSubtree(*this, root.last_child);
  if (release_record != nullptr) release_record(release_context, root);
  root.record = nullptr;
}

uint32_t NameKey(std::string_view name, bool is_set) {
  uint32_t key = MurmurHash2(name) & 0x7fffffffu;
  return is_set ? key | kSetKeyBit : key;
}

int ResolvePath(Engine& engine, std::string_view name, std::string_view base, std::string* path,
                bool* designates_set) {
  path->clear();
  *designates_set = false;

  // A plain name without ".", "/" or ":" is simply placed under the base.
  bool special = false;
  for (size_t i = 0; i < name.size(); ++i) {
    uint8_t c = static_cast<uint8_t>(name[i]);
    if (IsSjisLead(c)) {
      ++i;
      continue;
    }
    if (c == '.' || c == '/' || c == ':') {
      special = true;
      break;
    }
  }
  if (!special) {
    if (!base.empty()) {
      path->assign(base);
      path->push_back('/');
    }
    path->append(name);
    return 0;
  }

  std::string raw;
  if (name.starts_with(":/")) {
    raw.assign(name.substr(2));
  } else if (name.starts_with(':')) {
    raw.assign(name.substr(1));
  } else {
    raw.assign(base);
    if (!base.empty()) raw.push_back('/');
    raw.append(name.starts_with('/') ? name.substr(1) : name);
  }
  if (raw.empty()) return 0;

  // Copy segment by segment; starts[] remembers where each copied segment began so that ".."
  // can take the last one back.
  std::string out;
  std::vector<size_t> starts;
  size_t pos = 0;
  while (pos < raw.size()) {
    size_t slash = raw.find('/', pos);
    bool has_slash = slash != std::string::npos;
    std::string_view segment =
        std::string_view(raw).substr(pos, has_slash ? slash - pos : std::string::npos);
    pos = has_slash ? slash + 1 : raw.size();
    if (segment.find(' ') != std::string_view::npos) {
      ReportErrorAt(engine, 100242, 1, {raw});
      return -1;
    }
    if (has_slash && segment == ".") continue;
    if (has_slash && segment == "..") {
      if (starts.size() <= 1) {
        out.clear();
        starts.clear();
      } else {
        out.resize(starts.back());
        starts.pop_back();
      }
      continue;
    }
    starts.push_back(out.size());
    out.append(segment);
    if (has_slash) out.push_back('/');
  }
  if (!out.empty() && out.back() == '/') {
    out.pop_back();
    *designates_set = true;
  }
  *path = std::move(out);
  return 0;
}

TreeNode* FindNode(TreeNode& root, std::string_view path, NodeKind kind) {
  std::string_view last;
  TreeNode* parent = WalkToParent(root, path, &last);
  if (parent == nullptr) return nullptr;
  switch (kind) {
    case NodeKind::kPlain:
      return FindPlainChild(*parent, last);
    case NodeKind::kSet:
      return FindSetChild(*parent, last);
    case NodeKind::kEither:
      break;
  }
  TreeNode* node = FindPlainChild(*parent, last);
  return node != nullptr ? node : FindSetChild(*parent, last);
}

TreeNode* CreateNode(Engine& engine, TreeNode& root, const char* path, bool is_set,
                     int64_t order_key) {
  if (path == nullptr) {
    ReportErrorAt(engine, 900020, 1);
    return nullptr;
  }
  std::string_view last;
  TreeNode* parent = WalkToParent(root, path, &last);
  if (parent == nullptr) {
    ReportErrorAt(engine, 100230, 1, {last});
    return nullptr;
  }
  TreeNode* node = new (std::nothrow) TreeNode;
  if (node == nullptr) {
    ReportErrorAt(engine, 100010, 1);
    return nullptr;
  }
  try {
    node->name.assign(last);
    node->name_key = NameKey(last, is_set);
    node->is_set = is_set ? 1 : 0;
    node->order_key = order_key;
    IndexInsert(*parent, node);
  } catch (const std::bad_alloc&) {
    delete node;
    ReportErrorAt(engine, 100010, 1);
    return nullptr;
  }
  ListInsert(*parent, node);
  return node;
}

void DeleteNode(NodeTree& tree, TreeNode* node) {
  if (node == nullptr || node == &tree.root) return;
  FreeSubtree(tree, node);
}

void SetOrderKey(TreeNode* node, int64_t order_key) {
  TreeNode* parent = node->parent;
  if (parent == nullptr) {
    node->order_key = order_key;
    return;
  }
  ListRemove(*parent, node);
  node->order_key = order_key;
  ListInsert(*parent, node);
}

void SwapOrder(TreeNode* a, TreeNode* b) {
  int64_t key_a = a->order_key;
  int64_t key_b = b->order_key;
  SetOrderKey(a, key_b);
  SetOrderKey(b, key_a);
}

void SwapNames(TreeNode* a, TreeNode* b) {
  if (a == b || a->parent == nullptr || b->parent == nullptr) return;
  IndexRemove(*a->parent, a);
  IndexRemove(*b->parent, b);
  std::swap(a->name, b->name);
  a->name_key = NameKey(a->name, a->is_set != 0);
  b->name_key = NameKey(b->name, b->is_set != 0);
  // The two removals left room in both indexes, so these inserts do not allocate.
  IndexInsert(*a->parent, a);
  IndexInsert(*b->parent, b);
}

TreeNode* NthChild(const TreeNode* node, int64_t n) {
  if (n < 1) return nullptr;
  TreeNode* child = node->first_child;
  for (int64_t i = 1; child != nullptr && i < n; ++i) child = child->next_sibling;
  return child;
}
