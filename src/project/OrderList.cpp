/*
 * Keeps an ordered sequence of ids split into blocks, with a Fenwick tree over the block sizes so
 * a position turns into a (block, offset) pair in logarithmic steps. assign cuts the ids into full
 * blocks and rebuilds the tree. insert and erase change one block, then either add ±1 along the
 * tree or rebuild it when a block splits or disappears. locate remembers the last block it found,
 * and every change resets that memory.
 */
#include "project/OrderList.h"

#include <stdexcept>

namespace velk::detail {

void OrderList::clear() {
  blocks_.clear();
  tree_.clear();
  total_ = 0;
  cachedBlock_ = -1;
}

void OrderList::assign(const std::vector<uint32_t>& ids) {
  clear();
  // Blocks of kBlockSize, the last one shorter: 1100 ids give blocks of 512, 512 and 76; no ids
  // give no blocks.
  for (size_t i = 0; i < ids.size(); i += kBlockSize) {
    const size_t end = std::min(ids.size(), i + kBlockSize);
    blocks_.emplace_back(ids.begin() + static_cast<std::ptrdiff_t>(i), ids.begin() + static_cast<std::ptrdiff_t>(end));
  }
  total_ = static_cast<int>(ids.size());
  rebuildTree();
}

std::vector<uint32_t> OrderList::ids() const {
  std::vector<uint32_t> out;
  idsInto(out);
  return out;
}

void OrderList::idsInto(std::vector<uint32_t>& out) const {
  out.clear();
  out.reserve(static_cast<size_t>(total_));
  for (const auto& block : blocks_) out.insert(out.end(), block.begin(), block.end());
}

void OrderList::rebuildTree() {
  const int n = static_cast<int>(blocks_.size());
  // Slot 0 stays unused because the tree is 1-based.
  tree_.assign(static_cast<size_t>(n) + 1, 0);
  for (int i = 1; i <= n; ++i) {
    tree_[i] += static_cast<int>(blocks_[i - 1].size());
    // Linear build: each node passes its finished sum to its Fenwick parent, so node 2 adds into 4
    // and node 3 into 4.
    const int parent = i + (i & -i);
    if (parent <= n) tree_[parent] += tree_[i];
  }
  cachedBlock_ = -1;
}

void OrderList::treeAdd(int block, int delta) {
  const int n = static_cast<int>(blocks_.size());
  // Block indices are 0-based, tree indices 1-based, hence block + 1.
  for (int i = block + 1; i <= n; i += i & -i) tree_[i] += delta;
}

int OrderList::blockStart(int block) const {
  int sum = 0;
  // Sum of the sizes of blocks 0..block-1, which is the position of the block's first id;
  // blockStart(0) is 0.
  for (int i = block; i > 0; i -= i & -i) sum += tree_[i];
  return sum;
}

OrderList::Located OrderList::locate(int position) const {
  if (position < 0 || position >= total_) throw std::out_of_range("row position out of range");
  if (cachedBlock_ >= 0 && position >= cachedStart_ &&
      position < cachedStart_ + static_cast<int>(blocks_[cachedBlock_].size())) {
    return {cachedBlock_, position - cachedStart_};
  }
  // Fenwick descent: the largest prefix of blocks whose total stays at or below position.
  const int n = static_cast<int>(blocks_.size());
  // Largest power of two not above the block count: 2 for 3 blocks.
  int step = 1;
  while (step * 2 <= n) step *= 2;
  int index = 0, remaining = position;
  for (; step > 0; step /= 2) {
    const int next = index + step;
    // With blocks 512, 512 and 76 and position 600: tree[2] = 1024 is too big, tree[1] = 512 fits,
    // giving block 1, offset 88.
    if (next <= n && tree_[next] <= remaining) {
      index = next;
      remaining -= tree_[next];
    }
  }
  cachedBlock_ = index;
  cachedStart_ = position - remaining;
  return {index, remaining};
}

uint32_t OrderList::at(int position) const {
  const Located where = locate(position);
  return blocks_[where.block][where.offset];
}

void OrderList::insert(int position, uint32_t id) {
  if (position < 0 || position > total_) throw std::out_of_range("row position out of range");
  if (blocks_.empty()) {
    blocks_.push_back({id});
    total_ = 1;
    rebuildTree();
    return;
  }
  Located where{};
  // locate rejects position == total_, so an append goes after the last id of the last block.
  if (position == total_) {
    where = {static_cast<int>(blocks_.size()) - 1, static_cast<int>(blocks_.back().size())};
  } else {
    where = locate(position);
  }
  std::vector<uint32_t>& block = blocks_[where.block];
  block.insert(block.begin() + where.offset, id);
  ++total_;
  // A block reaching 1024 ids keeps its first 512 and the rest becomes a new block after it; block
  // indices shift, so the whole tree is rebuilt.
  if (static_cast<int>(block.size()) >= 2 * kBlockSize) {
    std::vector<uint32_t> upper(block.begin() + kBlockSize, block.end());
    block.resize(kBlockSize);
    blocks_.insert(blocks_.begin() + where.block + 1, std::move(upper));
    rebuildTree();
  } else {
    treeAdd(where.block, 1);
    // Later blocks now start one further on, so the cached start is stale.
    cachedBlock_ = -1;
  }
}

void OrderList::erase(int position) {
  const Located where = locate(position);
  std::vector<uint32_t>& block = blocks_[where.block];
  block.erase(block.begin() + where.offset);
  --total_;
  // An emptied block is dropped and later blocks move down one index, so the tree is rebuilt.
  if (block.empty()) {
    blocks_.erase(blocks_.begin() + where.block);
    rebuildTree();
  } else {
    treeAdd(where.block, -1);
    cachedBlock_ = -1;
  }
}

}  // namespace velk::detail
