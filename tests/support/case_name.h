// Names for the cases of a parameterised test, made from the description each case carries, so that one
// case can be run alone (--gtest_filter=*/Close0WhilePausedTwice) and a failure names the case.
#pragma once

#include <gtest/gtest.h>

#include <string>

namespace ww::test {

// The description's letters and digits, each word begun with a capital: "Close(0) while paused twice"
// gives "Close0WhilePausedTwice".
std::string CaseName(const std::string& description);

// The name generator of INSTANTIATE_TEST_SUITE_P for cases whose description is their `name`.
struct NameOfCase {
  template <typename Case>
  std::string operator()(const ::testing::TestParamInfo<Case>& info) const {
    return CaseName(info.param.name);
  }
};

}  // namespace ww::test
