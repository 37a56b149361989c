// The names of the files one recording run has written, so that a later stream of the same name goes on in
// "NAME (2).wav", "NAME (3).wav"... instead of replacing a recording of this run. Files of earlier runs are
// not this run's business: a new run starts with an empty record.
//
// Each name is kept as a 64-bit hash of its case fold, with the next number worth trying after it: about 16
// bytes a name. Two names that happen to share a hash only cost a needless number, never a replaced file.
#pragma once

#include <cstdint>
#include <vector>

namespace ww {

// The hash of `name` as Windows compares file names: letters without regard to their case.
uint64_t FoldedNameHash(const char* name);

class RunNames {
 public:
  // Writes into `out` (capacity bytes) `wanted` itself when this run has not written it, or else `wanted`
  // numbered with the lowest number from 2 up whose name this run has not written. False when the name
  // does not fit.
  bool Pick(const char* wanted, char* out, uint32_t capacity);
  // The run has written `path`.
  void Add(const char* path);
  bool Has(const char* path) const;

 private:
  struct Entry {
    uint64_t hash;
    // Every number from 2 below this one is taken for names made from this one.
    uint32_t next;
  };
  // Sorted by hash.
  std::vector<Entry> entries_;

  // The first entry whose hash is not below `hash`.
  std::vector<Entry>::const_iterator LowerBound(uint64_t hash) const;
  // The entry of `hash`, or end().
  std::vector<Entry>::iterator Find(uint64_t hash);
};

}  // namespace ww
