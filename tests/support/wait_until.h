// Waiting for what another thread makes true at its own pace: the test goes on as soon as it holds, and a
// loaded machine only makes it slower, never wrong.
#pragma once

#include <functional>

namespace ww::test {

// Polls `done` until it holds (true) or `timeoutMs` have passed without it (false). Turned round,
// EXPECT_FALSE(WaitUntil(happened, ms)) checks that something does not happen for that long, and fails as
// soon as it does.
bool WaitUntil(const std::function<bool()>& done, int timeoutMs);

}  // namespace ww::test
