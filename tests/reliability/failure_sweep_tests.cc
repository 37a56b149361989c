// Every platform call the plug-in makes, failing in turn: the scenario of a host runs once clean to count
// the calls of each kind, then once for every kind and every n with the nth call failing once, and with the
// nth and every later one failing. After each, what the fault may cost is judged (reliability/
// sweep_scenario.h), and a clean run in the same process must record exactly.
#include <gtest/gtest.h>

#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "reliability/sweep_scenario.h"
#include "support/fault_rules.h"

namespace ww::test {
namespace {

struct SweepPoint {
  FolderSource source;
  Call call;
  uint32_t nth;
  bool andLater;
};

// As the case's name says it, instead of its bytes.
void PrintTo(const SweepPoint& p, std::ostream* out) {
  *out << FolderSourceName(p.source) << ", " << CallName(p.call) << " #" << p.nth << (p.andLater ? " and later" : " once");
}

std::map<Call, uint32_t> CountCalls(FolderSource source) {
  SweepWorld world(source);
  RunScenario(world, kFaultyRun, [] {});
  std::map<Call, uint32_t> counts;
  for (Call call : FallibleCalls()) counts[call] = world.System().CallCount(call);
  return counts;
}

// Counted once per program, when the points are made; the clean-run test below holds every later run to it.
const std::map<Call, uint32_t>& CleanCounts(FolderSource source) {
  static std::map<FolderSource, std::map<Call, uint32_t>> counted;
  auto found = counted.find(source);
  if (found == counted.end()) found = counted.emplace(source, CountCalls(source)).first;
  return found->second;
}

std::vector<SweepPoint> PointsOf(FolderSource source) {
  std::vector<SweepPoint> points;
  for (Call call : FallibleCalls()) {
    for (uint32_t nth = 1; nth <= CleanCounts(source).at(call); ++nth) {
      points.push_back(SweepPoint{source, call, nth, false});
      points.push_back(SweepPoint{source, call, nth, true});
    }
  }
  return points;
}

std::string PointName(const ::testing::TestParamInfo<SweepPoint>& info) {
  const SweepPoint& p = info.param;
  return std::string(CallName(p.call)) + "_" + std::to_string(p.nth) + (p.andLater ? "_AndLater" : "_Once");
}

class FailureSweep : public ::testing::TestWithParam<SweepPoint> {};

TEST_P(FailureSweep, CostsOnlyWhatTheFailureMustAndTheNextRunRecordsExactly) {
  const SweepPoint& p = GetParam();
  const FaultRule rule = p.andLater ? FailFrom(p.call, p.nth) : FailNth(p.call, p.nth);
  const PointResult result = RunPoint(
      p.source, p.andLater, [&rule](SweepSystem& system) { system.AddRule(rule); },
      [](SweepSystem& system) { system.ClearRules(); },
      [&p](SweepSystem& system) { return system.CallCount(p.call) >= p.nth; });
  for (const std::string& problem : result.problems) ADD_FAILURE() << problem;
  if (!result.reached) {
    GTEST_SKIP() << CallName(p.call) << " was called fewer than " << p.nth << " times in the faulty run";
  }
}

INSTANTIATE_TEST_SUITE_P(Settings, FailureSweep, ::testing::ValuesIn(PointsOf(FolderSource::kSettings)), PointName);
INSTANTIATE_TEST_SUITE_P(Browser, FailureSweep, ::testing::ValuesIn(PointsOf(FolderSource::kBrowser)), PointName);

// The sweep's ground: without a fault the scenario records both streams exactly, and makes the calls it
// made when the points were counted, kind by kind, so that each point fails the call it names.
class CleanRun : public ::testing::TestWithParam<FolderSource> {};

TEST_P(CleanRun, RecordsExactlyAndMakesTheCallsTheSweepCounted) {
  SweepWorld world(GetParam());
  const RunMarks start = RunMarks::Of(world.System());
  const RunOutcome outcome = RunScenario(world, kFaultyRun, [] {});
  for (const std::string& problem : CheckExact(world, kFaultyRun, outcome, start)) ADD_FAILURE() << problem;
  for (Call call : FallibleCalls()) {
    EXPECT_EQ(world.System().CallCount(call), CleanCounts(GetParam()).at(call)) << CallName(call);
  }
}

INSTANTIATE_TEST_SUITE_P(Sweep, CleanRun, ::testing::Values(FolderSource::kSettings, FolderSource::kBrowser),
                         [](const ::testing::TestParamInfo<FolderSource>& info) {
                           return std::string(FolderSourceName(info.param));
                         });

}  // namespace
}  // namespace ww::test
