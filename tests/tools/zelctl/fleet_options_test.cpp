// The command lines of batch and assign: the plan and its flags, the factory station and the
// list of stations to give out, each refused with the argument named.
#include <gtest/gtest.h>

#include "support/named_case.h"
#include "zelctl_options.h"

namespace {

struct ListCase {
    const char* name;
    const char* text;
    std::vector<int> stations;  // empty: refused
};

class StationList : public testing::TestWithParam<ListCase> {};

TEST_P(StationList, KeepsTheOrderGivenOrNamesTheFault) {
    std::vector<int> stations;
    const std::string error =
        ParseNumberList("--to", GetParam().text, 1, 255, Repeats::Refuse, stations);
    if (GetParam().stations.empty()) {
        EXPECT_EQ(error.rfind("--to: ", 0), 0u) << error;
    } else {
        EXPECT_EQ(error, "");
        EXPECT_EQ(stations, GetParam().stations);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Lists, StationList,
    testing::Values(ListCase{"One", "7", {7}}, ListCase{"Range", "10-13", {10, 11, 12, 13}},
                    ListCase{"RangesAndSingles", "30,10-11,255", {30, 10, 11, 255}},
                    ListCase{"OneWideRange", "5-5", {5}}, ListCase{"Empty", "", {}},
                    ListCase{"Zero", "0-3", {}}, ListCase{"Above255", "250-256", {}},
                    ListCase{"Downwards", "9-7", {}}, ListCase{"Twice", "1-5,3", {}},
                    ListCase{"TrailingComma", "4,", {}}, ListCase{"EmptyItem", "4,,5", {}},
                    ListCase{"OpenRange", "4-", {}}, ListCase{"Word", "ten", {}}),
    CaseName());

struct ArgumentsCase {
    const char* name;
    std::vector<std::string> args;
    const char* error;  // "" when accepted
};

class FleetArguments : public testing::TestWithParam<ArgumentsCase> {};

TEST_P(FleetArguments, AreTakenOrRefusedByName) {
    ZelctlOptions options;
    EXPECT_EQ(ParseZelctlArguments(GetParam().args, options), GetParam().error);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FleetArguments,
    testing::Values(
        ArgumentsCase{
            "Batch", {"batch", "plan.csv", "--jobs", "8", "--report", "r.csv", "--dry-run"}, ""},
        ArgumentsCase{"BatchWithoutPlan", {"batch", "--jobs", "2"}, "batch: missing PLAN.csv"},
        ArgumentsCase{"BatchJobsZero",
                      {"batch", "p.csv", "--jobs", "0"},
                      "--jobs: expected a number from 1 to 256: 0"},
        ArgumentsCase{"BatchTakesNoLink",
                      {"batch", "p.csv", "--tcp", "h:1"},
                      "--tcp: unknown argument for batch"},
        ArgumentsCase{
            "BatchTwoPlans", {"batch", "a.csv", "b.csv"}, "b.csv: unknown argument for batch"},
        ArgumentsCase{
            "BatchEmptyReport", {"batch", "p.csv", "--report", ""}, "--report: missing file name"},
        ArgumentsCase{"Assign",
                      {"assign", "--serial", "COM2", "--config", "3", "--from", "1", "--to", "2-9"},
                      ""},
        ArgumentsCase{"AssignWithoutALink", {"assign", "--from", "1", "--to", "2"}, ""},
        ArgumentsCase{
            "AssignWithoutFrom", {"assign", "--tcp", "h:1", "--to", "2"}, "--from: missing"},
        ArgumentsCase{
            "AssignWithoutTo", {"assign", "--tcp", "h:1", "--from", "1"}, "--to: missing"},
        ArgumentsCase{"AssignTakesNoStation",
                      {"assign", "--station", "4"},
                      "--station: unknown argument for assign"},
        ArgumentsCase{"AssignListHoldsFrom",
                      {"assign", "--from", "5", "--to", "1-9"},
                      "--to: holds the --from station 5"}),
    CaseName());

TEST(FleetArguments, BatchAndAssignFillTheirOptions) {
    ZelctlOptions batch;
    ASSERT_EQ(
        ParseZelctlArguments({"batch", "plan.csv", "--jobs", "8", "--report", "r.csv"}, batch), "");
    EXPECT_EQ(batch.command, Command::Batch);
    EXPECT_EQ(batch.planFile, "plan.csv");
    EXPECT_EQ(batch.jobs, 8);
    EXPECT_EQ(batch.reportFile, "r.csv");
    EXPECT_FALSE(batch.dryRun);
    ZelctlOptions defaults;
    ASSERT_EQ(ParseZelctlArguments({"batch", "plan.csv"}, defaults), "");
    EXPECT_EQ(defaults.jobs, 4);

    ZelctlOptions assign;
    ASSERT_EQ(ParseZelctlArguments(
                  {"assign", "--udp", "10.0.0.1:502", "--from", "1", "--to", "20,10-11"}, assign),
              "");
    EXPECT_EQ(assign.command, Command::Assign);
    EXPECT_EQ(assign.link.kind, LinkKind::Udp);
    EXPECT_EQ(assign.fromStation, 1);
    EXPECT_EQ(assign.toStations, (std::vector<int>{20, 10, 11}));
}

}  // namespace
