#include "engine/run_names.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "engine/output_name.h"
#include "host/ansi_text.h"

namespace ww {
namespace {

// The upper-case form of a single-byte character: the ASCII letters and the western code page's pairs.
unsigned char FoldedByte(unsigned char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 0xE0 && c <= 0xFE && c != 0xF7)) return static_cast<unsigned char>(c - 0x20);
  if (c == 0x9A || c == 0x9C || c == 0x9E) return static_cast<unsigned char>(c - 0x10);
  if (c == 0xFF) return 0x9F;
  return c;
}

}  // namespace

uint64_t FoldedNameHash(const char* name) {
  // 64-bit FNV-1a over the folded bytes. Besides the ASCII letters, the letter pairs of the western code
  // page fold too: where the code page is another one, that only makes a few more names match, which costs
  // a number and never a file. Both bytes of a double-byte character go in as they are: its second byte may
  // look like a letter, and Windows does not fold it.
  uint64_t hash = 0xcbf29ce484222325ull;
  const size_t length = std::strlen(name);
  for (size_t at = 0; at < length;) {
    const size_t size = text::CharacterSize(name, at, length);
    for (size_t i = 0; i < size; ++i) {
      unsigned char c = static_cast<unsigned char>(name[at + i]);
      if (size == 1) c = FoldedByte(c);
      hash = (hash ^ c) * 0x100000001b3ull;
    }
    at += size;
  }
  return hash;
}

RunNames::~RunNames() { delete[] entries_; }

size_t RunNames::LowerBound(uint64_t hash) const {
  const Entry* const at = std::lower_bound(entries_, entries_ + count_, hash,
                                           [](const Entry& entry, uint64_t value) { return entry.hash < value; });
  return static_cast<size_t>(at - entries_);
}

RunNames::Entry* RunNames::Find(uint64_t hash) {
  const size_t at = LowerBound(hash);
  return at < count_ && entries_[at].hash == hash ? &entries_[at] : nullptr;
}

bool RunNames::Has(const char* path) const {
  const uint64_t hash = FoldedNameHash(path);
  const size_t at = LowerBound(hash);
  return at < count_ && entries_[at].hash == hash;
}

bool RunNames::Pick(const char* wanted, char* out, uint32_t capacity) {
  if (capacity != 0) out[0] = '\0';
  Entry* const entry = Find(FoldedNameHash(wanted));
  if (entry == nullptr) {
    const size_t length = std::strlen(wanted);
    if (length + 1 > capacity) return false;
    std::memcpy(out, wanted, length + 1);
    return true;
  }
  // The remembered number skips every name tried before, so that many streams of one name stay cheap.
  for (uint32_t number = entry->next; number != 0; ++number) {
    if (!BuildPartPath(wanted, number, out, capacity)) return false;
    if (!Has(out)) {
      entry->next = number;
      return true;
    }
  }
  return false;
}

bool RunNames::Reserve() {
  if (count_ < capacity_) return true;
  // Doubling keeps a run of many thousand streams to a few dozen growths.
  const size_t grown = capacity_ == 0 ? 16 : capacity_ * 2;
  Entry* const moved = new (std::nothrow) Entry[grown];
  if (moved == nullptr) return false;
  std::copy(entries_, entries_ + count_, moved);
  delete[] entries_;
  entries_ = moved;
  capacity_ = grown;
  return true;
}

void RunNames::Add(const char* path) {
  const uint64_t hash = FoldedNameHash(path);
  const size_t at = LowerBound(hash);
  std::copy_backward(entries_ + at, entries_ + count_, entries_ + count_ + 1);
  entries_[at] = Entry{hash, 2};
  ++count_;
}

}  // namespace ww
