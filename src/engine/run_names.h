// The names of the files one recording run has written, so that a later stream of the same name goes on in
// "NAME (2).wav", "NAME (3).wav"... instead of replacing a recording of this run. Files of earlier runs are
// not this run's business: a new run starts with an empty record.
//
// Each name is kept as a 64-bit hash of its case fold, with the next number worth trying after it: about 16
// bytes a name. Two names that happen to share a hash only cost a needless number, never a replaced file.
#pragma once

#include <cstddef>
#include <cstdint>

namespace ww {

// The hash of `name` as Windows compares file names: letters without regard to their case.
uint64_t FoldedNameHash(const char* name);

class RunNames {
 public:
  RunNames() = default;
  ~RunNames();
  RunNames(const RunNames&) = delete;
  RunNames& operator=(const RunNames&) = delete;

  // Writes into `out` (capacity bytes) `wanted` itself when this run has not written it, or else `wanted`
  // numbered with the lowest number from 2 up whose name this run has not written. False when the name
  // does not fit.
  bool Pick(const char* wanted, char* out, uint32_t capacity);
  // Makes sure that the next Add needs no memory; false when there is none to be had. Asked before a file
  // is created, so that a name is never written without being remembered.
  bool Reserve();
  // The run has written `path`, a name Pick gave and so one it has not written before. Only after a Reserve
  // that succeeded since the last Add: it needs no memory.
  void Add(const char* path);
  bool Has(const char* path) const;
  // A new run: every name is free again. The storage is kept.
  void Forget() { count_ = 0; }

 private:
  struct Entry {
    uint64_t hash;
    // Every number from 2 below this one is taken for names made from this one.
    uint32_t next;
  };
  // Sorted by hash. Grown by hand with a non-throwing allocation: a plug-in must not end its host's process
  // because memory ran short, and a failed growth is a file the writer reports as not made.
  Entry* entries_ = nullptr;
  size_t count_ = 0;
  size_t capacity_ = 0;

  // The index of the first entry whose hash is not below `hash`.
  size_t LowerBound(uint64_t hash) const;
  // The entry of `hash`, or nullptr.
  Entry* Find(uint64_t hash);
};

}  // namespace ww
