// The path read from the host's information block under arbitrary block contents. Any local program can
// write the block, so the read must never run past the block, never write more than 261 bytes, and always
// leave a terminated text that is the block's path (or its first 260 characters).
//
// Input: the block's bytes from offset 0 (shorter input is padded with zeros, longer input is cut).

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <string>

#include "host/information_block.h"
#include "platform/platform.h"

namespace {

constexpr size_t kDestinationSlack = 64;
constexpr uint8_t kUntouched = 0xA5;

[[noreturn]] void Fail(const char* what) {
  std::fprintf(stderr, "information path: %s\n", what);
  std::abort();
}

// A real shared mapping of the block's size, opened once under a name of this process alone (the host's
// own name is shared by every program on the machine, and this one writes garbage into it). Its view is
// page-sized, so the exact-sized copy below is what lets AddressSanitizer see a read past the block.
ww::InformationInterface& SharedLink() {
  static ww::InformationInterface link;
  static const bool opened = [] {
    const std::string suffix = "-fuzz-" + std::to_string(std::random_device{}()) + "-" +
                               std::to_string(std::chrono::steady_clock::now().time_since_epoch().count());
    const std::string mapping = std::string(ww::kInformationMappingName) + suffix;
    const std::string event = std::string(ww::kInformationEventName) + suffix;
    const bool open = link.OpenNamed(mapping.c_str(), event.c_str());
    // The name is new each run: give it back at the end, or every run would leave one behind.
    std::atexit([] { link.Close(); });
    return open;
  }();
  if (!opened) Fail("no shared mapping for the block");
  return link;
}

void CheckRead(const std::function<bool(char*)>& read, const uint8_t* blockBytes) {
  std::unique_ptr<uint8_t[]> destination(new uint8_t[ww::kCurrentPathSize + kDestinationSlack]);
  std::memset(destination.get(), kUntouched, ww::kCurrentPathSize + kDestinationSlack);
  if (!read(reinterpret_cast<char*>(destination.get()))) Fail("read failed on an open block");
  for (size_t i = ww::kCurrentPathSize; i < ww::kCurrentPathSize + kDestinationSlack; ++i) {
    if (destination[i] != kUntouched) Fail("wrote past 261 bytes");
  }
  const uint8_t* path = blockBytes + ww::kCurrentPathOffset;
  const void* end = std::memchr(path, 0, ww::kCurrentPathSize - 1);
  const size_t expectedLength =
      end != nullptr ? static_cast<size_t>(static_cast<const uint8_t*>(end) - path) : ww::kCurrentPathSize - 1;
  if (std::memcmp(destination.get(), path, expectedLength) != 0) Fail("the text differs from the block's");
  if (destination[expectedLength] != 0) Fail("the text is not terminated where the block's ends");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::unique_ptr<uint8_t[]> bytes(new uint8_t[ww::kInformationBlockSize]);
  std::memset(bytes.get(), 0, ww::kInformationBlockSize);
  std::memcpy(bytes.get(), data, size < ww::kInformationBlockSize ? size : ww::kInformationBlockSize);

  // A block the size the host shares, and not a byte more.
  CheckRead(
      [&](char* destination) {
        return ww::ReadSourcePathFrom(reinterpret_cast<const ww::InformationBlock*>(bytes.get()), destination);
      },
      bytes.get());

  // The real shared mapping holding the same bytes.
  ww::InformationInterface& shared = SharedLink();
  std::memcpy(shared.Block(), bytes.get(), ww::kInformationBlockSize);
  CheckRead([&](char* destination) { return shared.ReadSourcePath(destination); }, bytes.get());

  // A closed link reads nothing and leaves the destination alone.
  char untouched[ww::kCurrentPathSize];
  std::memset(untouched, kUntouched, sizeof untouched);
  ww::InformationInterface closed;
  if (closed.ReadSourcePath(untouched)) Fail("read succeeded on a closed link");
  for (char c : untouched) {
    if (static_cast<uint8_t>(c) != kUntouched) Fail("a closed link wrote into the destination");
  }
  return 0;
}
