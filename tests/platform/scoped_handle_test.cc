// The one owner of the platform's handles: it closes each exactly once, through the platform that opened
// it, and hands it on when moved.
#include "platform/scoped_handle.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "support/forwarding_platform.h"

namespace ww::platform {
namespace {

// Records what is closed through it and closes nothing: the handles of these tests are made up.
class ClosingPlatform : public test::ForwardingPlatform {
 public:
  CallResult CloseFile(Handle file) override {
    Record("file", file);
    return closeSucceeds ? CallResult::Done() : CallResult::Failed(kCloseRefused);
  }
  void CloseThread(Handle thread) override { Record("thread", thread); }
  void CloseMapping(Handle mapping) override { Record("mapping", mapping); }
  void UnmapView(void* view) override { Record("view", view); }
  void CloseEvent(Handle event) override { Record("event", event); }

  static constexpr uint32_t kCloseRefused = 5;
  // Kept in the order of the calls, which the tests compare as well as the contents.
  std::vector<std::string> closed;
  bool closeSucceeds = true;

 private:
  // Makes entries such as "file 1", so a handle closed through the wrong call shows as well as a
  // wrong handle.
  void Record(const char* kind, void* handle) {
    closed.push_back(std::string(kind) + " " + std::to_string(reinterpret_cast<uintptr_t>(handle)));
  }
};

// Turns a small number into a handle that is only compared and recorded, never used as a pointer.
Handle Made(uintptr_t number) { return reinterpret_cast<Handle>(number); }

using Closed = std::vector<std::string>;

// Locals are destroyed in reverse order of declaration, so the list runs from event 5 back to file
// 1.
TEST(ScopedGeneric, EachKindClosesOnceThroughItsOwnCall) {
  ClosingPlatform platform;
  {
    ScopedFile file(Made(1), platform);
    ScopedThread thread(Made(2), platform);
    ScopedMapping mapping(Made(3), platform);
    ScopedView view(Made(4), platform);
    ScopedEvent event(Made(5), platform);
    EXPECT_TRUE(file.IsSet() && thread.IsSet() && mapping.IsSet() && view.IsSet() && event.IsSet());
    EXPECT_TRUE(platform.closed.empty());
  }
  EXPECT_EQ(platform.closed, (Closed{"event 5", "view 4", "mapping 3", "thread 2", "file 1"}));
}

// The handle is given `opener` while `current` is swapped in, and only `opener` may see the close.
TEST(ScopedGeneric, ClosesThroughThePlatformThatOpenedItWhateverIsCurrent) {
  ClosingPlatform opener;
  ClosingPlatform current;
  ScopedPlatformOverride swapped(current);
  { ScopedFile file(Made(1), opener); }
  EXPECT_EQ(opener.closed, Closed{"file 1"});
  EXPECT_TRUE(current.closed.empty());
}

// Handle 1 goes from a to b to c. When c takes it over, c first closes its own handle 2 on
// `second`; handle 1 is later closed on `first`, so the platform moved along with it.
TEST(ScopedGeneric, AMoveHandsOnTheHandleAndItsPlatform) {
  ClosingPlatform first;
  ClosingPlatform second;
  ScopedFile a(Made(1), first);
  ScopedFile b(std::move(a));
  EXPECT_FALSE(a.IsSet());
  EXPECT_EQ(b.Get(), Made(1));

  ScopedFile c(Made(2), second);
  c = std::move(b);
  EXPECT_EQ(second.closed, Closed{"file 2"}) << "the handle it held is closed where it was opened";
  EXPECT_TRUE(first.closed.empty());
  EXPECT_FALSE(b.IsSet());

  EXPECT_TRUE(c.Reset());
  EXPECT_EQ(first.closed, Closed{"file 1"});
  EXPECT_FALSE(c.IsSet());
  EXPECT_TRUE(c.Reset()) << "nothing held: nothing to fail";
  EXPECT_EQ(first.closed.size() + second.closed.size(), 2u);
}

// Reset returns the result of closing the old handle, but takes the new one even if that close
// failed.
TEST(ScopedGeneric, ReleaseGivesTheHandleUpAndResetReportsTheClose) {
  ClosingPlatform platform;
  {
    ScopedFile file(Made(1), platform);
    EXPECT_EQ(file.Release(), Made(1));
    EXPECT_FALSE(file.IsSet());
  }
  EXPECT_TRUE(platform.closed.empty());

  platform.closeSucceeds = false;
  ScopedFile file(Made(2), platform);
  EXPECT_FALSE(file.Reset(Made(3), platform)) << "the close of the old handle failed";
  EXPECT_EQ(file.Get(), Made(3));
  platform.closeSucceeds = true;
  // Empties the owner before the comparison, so its destructor has nothing left to close.
  EXPECT_TRUE(file.Reset());
  EXPECT_EQ(platform.closed, (Closed{"file 2", "file 3"}));
}

TEST(ScopedGeneric, AResetToTheHeldHandleKeepsItOpen) {
  ClosingPlatform platform;
  {
    ScopedFile file(Made(1), platform);
    EXPECT_TRUE(file.Reset(Made(1), platform));
    EXPECT_EQ(file.Get(), Made(1));
    EXPECT_TRUE(platform.closed.empty()) << "the handle it still holds was closed";
  }
  EXPECT_EQ(platform.closed, Closed{"file 1"}) << "closed once, when the owner goes";
}

}  // namespace
}  // namespace ww::platform
