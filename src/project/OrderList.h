#pragma once
// The presentation order of a dataset: a sequence of row ids with position lookup, insertion and
// removal in O(log n)-ish time. Ids live in blocks of a few hundred; a Fenwick tree over the block
// sizes turns a position into (block, offset) without walking the blocks.
#include <cstdint>
#include <vector>

namespace velk::detail {

class OrderList {
 public:
  static constexpr int kBlockSize = 512;

  int size() const { return total_; }
  bool empty() const { return total_ == 0; }

  void clear();
  void assign(const std::vector<uint32_t>& ids);
  std::vector<uint32_t> ids() const;
  // The same into `out`, reusing its memory.
  void idsInto(std::vector<uint32_t>& out) const;

  uint32_t at(int position) const;
  void insert(int position, uint32_t id);
  void erase(int position);

  // First position whose id is not "less" than the probe: less(id) tells whether the row with
  // that id orders before the probe. The order must be sorted by that predicate.
  template <typename Less>
  int lowerBound(Less less) const {
    // Find the first block whose last id does not order before the probe, then search inside it.
    int lo = 0, hi = static_cast<int>(blocks_.size());
    while (lo < hi) {
      const int mid = (lo + hi) / 2;
      if (less(blocks_[mid].back()))
        lo = mid + 1;
      else
        hi = mid;
    }
    if (lo == static_cast<int>(blocks_.size())) return total_;
    const std::vector<uint32_t>& block = blocks_[lo];
    int a = 0, b = static_cast<int>(block.size());
    while (a < b) {
      const int mid = (a + b) / 2;
      if (less(block[mid]))
        a = mid + 1;
      else
        b = mid;
    }
    return blockStart(lo) + a;
  }

 private:
  struct Located {
    int block;
    int offset;
  };
  Located locate(int position) const;
  int blockStart(int block) const;
  void rebuildTree();
  void treeAdd(int block, int delta);

  std::vector<std::vector<uint32_t>> blocks_;
  std::vector<int> tree_;  // Fenwick tree over block sizes, 1-based
  int total_ = 0;
  // Sequential reads (grid, export, report) hit the same block again and again.
  mutable int cachedBlock_ = -1;
  mutable int cachedStart_ = 0;
};

}  // namespace velk::detail
