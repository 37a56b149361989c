// Every allocation the plug-in makes, failing in turn: the scenario of a host (reliability/
// sweep_scenario.h) runs once with the allocator counting, then once for every n with the nth allocation of
// the code under test failing once, and with the nth and every later one failing. The same checks as the
// platform-call sweep judge each run, and a clean run in the same process must record exactly after it.
#include <gtest/gtest.h>

#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "failing_allocator.h"
#include "host/status.h"
#include "plugin/output_interface.h"
#include "reliability/sweep_scenario.h"

extern "C" int32_t CreateOutputInterface(ww::OutputInterface** out);

namespace ww::test {
namespace {

struct AllocationPoint {
  FolderSource source;
  uint64_t nth;
  bool andLater;
};

// As the case's name says it, instead of its bytes.
void PrintTo(const AllocationPoint& p, std::ostream* out) {
  *out << FolderSourceName(p.source) << ", allocation #" << p.nth << (p.andLater ? " and later" : " once");
}

uint64_t CountAllocations(FolderSource source) {
  SweepWorld world(source);
  RunScenario(world, kFaultyRun, [] { ArmAllocations(0, false); });
  DisarmAllocations();
  return CountedAllocations();
}

// Counted once per program, when the points are made.
uint64_t CleanCount(FolderSource source) {
  static std::map<FolderSource, uint64_t> counted;
  auto found = counted.find(source);
  if (found == counted.end()) found = counted.emplace(source, CountAllocations(source)).first;
  return found->second;
}

std::vector<AllocationPoint> PointsOf(FolderSource source) {
  std::vector<AllocationPoint> points;
  for (uint64_t nth = 1; nth <= CleanCount(source); ++nth) {
    points.push_back(AllocationPoint{source, nth, false});
    points.push_back(AllocationPoint{source, nth, true});
  }
  return points;
}

std::string PointName(const ::testing::TestParamInfo<AllocationPoint>& info) {
  return "Alloc_" + std::to_string(info.param.nth) + (info.param.andLater ? "_AndLater" : "_Once");
}

// The sweep counts a refused object and an object answered OK but null alike as "not created"; the host
// tells them apart by the answer alone, and goes on to call through a null object on an OK.
TEST(CreateOutputInterfaceWithoutMemory, AnswersFailedForTheObjectItCouldNotMake) {
  OutputInterface* plugin = nullptr;
  int32_t answer = OUTPUT_OK;
  ArmAllocations(1, false);
  {
    UnderTest underTest;
    answer = CreateOutputInterface(&plugin);
  }
  DisarmAllocations();
  ASSERT_EQ(FailedAllocations(), 1u);
  EXPECT_EQ(answer, OUTPUT_FAILED);
  EXPECT_EQ(plugin, nullptr);
  if (plugin != nullptr) plugin->Release();
}

class AllocationSweep : public ::testing::TestWithParam<AllocationPoint> {};

TEST_P(AllocationSweep, CostsOnlyWhatTheFailureMustAndTheNextRunRecordsExactly) {
  const AllocationPoint& p = GetParam();
  const PointResult result = RunPoint(
      p.source, p.andLater, [&p](SweepSystem&) { ArmAllocations(p.nth, p.andLater); },
      [](SweepSystem&) { DisarmAllocations(); }, [](SweepSystem&) { return FailedAllocations() > 0; });
  for (const std::string& problem : result.problems) ADD_FAILURE() << problem;
  if (!result.reached) GTEST_SKIP() << "fewer than " << p.nth << " allocations in the faulty run";
}

INSTANTIATE_TEST_SUITE_P(Settings, AllocationSweep, ::testing::ValuesIn(PointsOf(FolderSource::kSettings)),
                         PointName);
INSTANTIATE_TEST_SUITE_P(Browser, AllocationSweep, ::testing::ValuesIn(PointsOf(FolderSource::kBrowser)),
                         PointName);

// The sweep's ground: a clean run with the allocator counting records exactly and allocates as often as when
// the points were made, so that each point fails the allocation it names.
class CountedCleanRun : public ::testing::TestWithParam<FolderSource> {};

TEST_P(CountedCleanRun, RecordsExactlyAndAllocatesAsCounted) {
  SweepWorld world(GetParam());
  const RunMarks start = RunMarks::Of(world.System());
  const RunOutcome outcome = RunScenario(world, kFaultyRun, [] { ArmAllocations(0, false); });
  DisarmAllocations();
  for (const std::string& problem : CheckExact(world, kFaultyRun, outcome, start)) ADD_FAILURE() << problem;
  EXPECT_EQ(CountedAllocations(), CleanCount(GetParam()));
  EXPECT_GT(CountedAllocations(), 0u) << "the code under test allocates nothing the sweep can fail";
}

INSTANTIATE_TEST_SUITE_P(Sweep, CountedCleanRun, ::testing::Values(FolderSource::kSettings, FolderSource::kBrowser),
                         [](const ::testing::TestParamInfo<FolderSource>& info) {
                           return std::string(FolderSourceName(info.param));
                         });

}  // namespace
}  // namespace ww::test
