/*
 * Makes a platform call that hands back an object through an output and checks that the result and
 * the object agree. Each wrapper starts its output at null, makes the call and passes both to one
 * shared check. A disagreement is a non-fatal test failure and the object is returned regardless,
 * so callers must be ready for null.
 */
#include "support/call_results.h"

#include <gtest/gtest.h>

namespace ww::test {
namespace {

// A failure carries the system's code and leaves no object; success leaves one.
template <class Object>
Object Checked(const platform::CallResult& result, Object object, const char* call) {
  // Catches both directions: a success that left null and a failure that left an object.
  EXPECT_EQ(result.ok(), object != nullptr) << call << " handed back an object that its result does not state";
  if (!result.ok()) {
    EXPECT_NE(result.code(), 0u) << call << " failed with no code";
  }
  return object;
}

}  // namespace

platform::Handle CreatedFile(platform::Platform& system, const char* path) {
  platform::Handle file = nullptr;
  const platform::CallResult result = system.CreateFileForWriting(path, &file);
  return Checked(result, file, "CreateFileForWriting");
}

platform::Handle MovableBlock(platform::Platform& system, uint32_t byteCount) {
  platform::Handle block = nullptr;
  const platform::CallResult result = system.AllocateMovable(byteCount, &block);
  return Checked(result, block, "AllocateMovable");
}

void* LockedBlock(platform::Platform& system, platform::Handle block) {
  void* data = nullptr;
  const platform::CallResult result = system.LockMovable(block, &data);
  return Checked(result, data, "LockMovable");
}

}  // namespace ww::test
