// Run summaries of whole in-memory runs, read back with the JSON library.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "driver/job_driver.hpp"
#include "frontend/program_end.hpp"
#include "report/run_picture.hpp"
#include "report/run_record.hpp"
#include "test_run.hpp"

namespace zor::report {
namespace {

using nlohmann::json;
using testing::TestRun;

// Builds one sodalite job without FINISH. Tests edit it by position, so the order of the cards
// matters: the ZOR-76 card is at index 1, CELL at index 2, and the four DISTAN cards stand just
// before END. t1_t1b is the text of the last two columns of the T1-T1B card, which lets a test ask
// for a distance that cannot be met.
std::vector<std::string> sodalite(const std::string& title, const std::string& zor76,
                                  const std::string& t1_t1b = "3.07      0.5")
{
    return {"TITLE  " + title,
            zor76,
            "CELL   CUB          8.965     8.965     8.965     90.0      90.0      90.0",
            "ATOM   O1    0.1467  0.5     0.8533    O   X,1/2,-X+1",
            "ATOM   T1    0.25    0.5     0.0       SI  1/4,1/2,0",
            "SYMEQ  O1     O1A    X,Y,Z-1",
            "SYMEQ  O1     O1B    X,Y,1-Z",
            "SYMEQ  O1     O1C    1/2-X,3/2-Z,Y-1/2",
            "SYMEQ  T1     T1B    Y,X,Z",
            "DISTAN T1     O1A    1.61      1.0",
            "DISTAN O1A    O1B    2.63      1.0",
            "DISTAN O1A    O1C    2.63      1.0",
            "DISTAN T1     T1B    " + t1_t1b,
            "END"};
}

// Puts the jobs one after another and closes the deck with a single FINISH. A job passed in must
// therefore not bring its own.
std::vector<std::string> joined(const std::vector<std::vector<std::string>>& jobs)
{
    std::vector<std::string> cards;
    for (const auto& job : jobs)
        cards.insert(cards.end(), job.begin(), job.end());
    cards.push_back("FINISH");
    return cards;
}

// Cuts each line at a carriage return, so decks with CRLF line ends give the same cards as those
// with LF. Without one, find gives npos and substr keeps the whole line. A file that cannot be
// opened gives an empty deck.
std::vector<std::string> file_cards(const std::string& path)
{
    std::vector<std::string> cards;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);)
        cards.push_back(line.substr(0, line.find('\r')));
    return cards;
}

// What one run leaves behind: a parsed summary for each job or APID set in the order they ended,
// the exit status, and the printed listing to compare the summaries with.
struct Recorded {
    std::vector<json> lines;
    int status = 0;
    std::string listing;
};

// The program's own routines on an in-memory deck, as the command line runs them.
Recorded record(const std::vector<std::string>& cards)
{
    TestRun t(cards);
    // Declared before the recorder, whose callback appends to r.lines while the run goes on.
    Recorded r;
    // Each summary line is parsed as it arrives, so a line that is not valid JSON throws at the
    // unit that wrote it.
    RunRecorder recorder(*t, "TEST.ZOR", {[&](const std::string& line) {
                                              r.lines.push_back(json::parse(line));
                                          },
                                          false});
    // The first function's value becomes the status of a run that nothing stopped. The second
    // passes the text of a stop to the recorder, which is where a summary's message comes from.
    r.status = frontend::run_program(
        *t,
        [&] {
            driver::job_driver(*t);
            return frontend::EXIT_RUN_FINISHED;
        },
        [&](const std::string& message) { recorder.stopped(message); });
    r.listing = t.listing();
    return r;
}

// The values of the "R=... BEFORE CYCLE" records of a listing.
std::vector<float> listed_r(const std::string& listing)
{
    std::vector<float> r;
    // Only lines that begin with the R=SQRT( text count. The value is read from the 13 characters
    // after ")= ", so the rest of the record is not taken into the number.
    for (const std::string& line : testing::lines_of(listing))
        if (line.rfind("R=SQRT(", 0) == 0)
            r.push_back(std::stof(line.substr(line.find(")= ") + 3, 13)));
    return r;
}

TEST(RunSummary, OrdinaryJobGivesItsStatisticsAsTheListingEndsThem)
{
    Recorded r = record(joined({sodalite("ORDINARY", "ZOR-76   0 0 0 4")}));
    ASSERT_EQ(r.lines.size(), 1u);
    const json& s = r.lines[0];
    EXPECT_EQ(s["deck"], "TEST.ZOR");
    EXPECT_EQ(s["job"], 1);
    EXPECT_EQ(s["title"], "ORDINARY");
    // The third number of the ZOR-76 card is 0, so the job has no APID sets and its set is null,
    // not 0 or 1.
    EXPECT_TRUE(s["set"].is_null());
    EXPECT_EQ(s["status"], "refined");
    // One for each DISTAN card of the deck.
    EXPECT_EQ(s["distances"], 4);
    EXPECT_EQ(s["variables"], 1);  // x of O1
    EXPECT_TRUE(s["RHO"].is_null());  // no soft restrictions
    ASSERT_TRUE(s["R"].is_number());
    ASSERT_TRUE(s["SIGMA"].is_number());
    // The listing prints R with 8 decimals.
    const std::vector<float> listed = listed_r(r.listing);
    // With two records or more, the first and last are different ones, so R_first and R are each
    // compared with their own value.
    ASSERT_GE(listed.size(), 2u);
    // Rounding to 8 decimals moves a value by up to 5e-9; the rest of the tolerance is for float
    // conversion.
    EXPECT_NEAR(s["R"].get<double>(), listed.back(), 6e-9);
    EXPECT_NEAR(s["R_first"].get<double>(), listed.front(), 6e-9);
    // These two keys are left out of the object when there is nothing to tell, while R, SIGMA, RHO
    // and set stay and become null.
    EXPECT_FALSE(s.contains("errors"));
    EXPECT_FALSE(s.contains("message"));
}

TEST(RunSummary, CyclesAndConvergenceOfEveryJob)
{
    // The jobs' titles say how their cycles end.
    Recorded r = record(file_cards(std::string(ZOR_SOURCE_DIR) + "/tests/golden/cycles.ZOR"));
    struct Expected {
        int cycles;
        bool converged;
    };
    // In the order of the jobs in the deck. Only the first four are compared, so jobs added at the
    // end of the file do not disturb the test.
    const Expected EXPECTED[] = {{3, false}, {2, true}, {5, false}, {4, false}};
    ASSERT_GE(r.lines.size(), 4u);
    for (std::size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(r.lines[i]["title"].get<std::string>());
        EXPECT_EQ(r.lines[i]["job"], i + 1);
        EXPECT_EQ(r.lines[i]["cycles"], EXPECTED[i].cycles);
        EXPECT_EQ(r.lines[i]["converged"], EXPECTED[i].converged);
    }
}

TEST(RunSummary, JobsWithInputErrorsAreNumberedAndCounted)
{
    std::vector<std::string> no_cell = sodalite("NO CELL", "ZOR-76   0 0 0 4");
    // Index 2 is the CELL card.
    no_cell.erase(no_cell.begin() + 2);
    // The erased range, from end() - 4 up to but not including end() - 1, is the last three DISTAN
    // cards; END stays.
    std::vector<std::string> too_many =
        sodalite("MORE VARIABLES THAN DISTANCES", "ZOR-76   0 0 0 4 0 0 1");
    // Only T1-O1A is left: one distance for x of O1 and a.
    too_many.erase(too_many.end() - 4, too_many.end() - 1);
    Recorded r = record(joined({no_cell, too_many, sodalite("AFTER THEM", "ZOR-76   0 0 0 4")}));
    ASSERT_EQ(r.lines.size(), 3u);
    for (std::size_t i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        const json& s = r.lines[i];
        EXPECT_EQ(s["job"], i + 1);
        EXPECT_EQ(s["status"], "input errors");
        EXPECT_GE(s["errors"].get<int>(), 1);
        // No cycle ran, so the count is 0, but R and SIGMA have no value and are null.
        EXPECT_EQ(s["cycles"], 0);
        EXPECT_TRUE(s["R"].is_null());
        EXPECT_TRUE(s["SIGMA"].is_null());
    }
    EXPECT_EQ(r.lines[0]["title"], "NO CELL");
    EXPECT_EQ(r.lines[1]["title"], "MORE VARIABLES THAN DISTANCES");
    EXPECT_EQ(r.lines[2]["job"], 3);
    EXPECT_EQ(r.lines[2]["status"], "refined");
}

TEST(RunSummary, ApidSetsAboveTheLimitEndOneByOne)
{
    // T1 and T1B sit on fixed positions 3.17 A apart: no set can come near 30 A.
    Recorded r = record(joined({sodalite("APID", "ZOR-76   0 0 2 4", "30.0      5.0"),
                                sodalite("NEXT", "ZOR-76   0 0 0 4")}));
    // Two lines for the sets of the first job and one for the second job: the sets share a job
    // number and do not advance it.
    ASSERT_EQ(r.lines.size(), 3u);
    for (int set = 1; set <= 2; ++set) {
        SCOPED_TRACE(set);
        const json& s = r.lines[static_cast<std::size_t>(set - 1)];
        EXPECT_EQ(s["job"], 1);
        EXPECT_EQ(s["set"], set);
        EXPECT_EQ(s["sets"], 2);
        EXPECT_EQ(s["status"], "above the agreement limit");
        // A set above the limit still reports the R it ended with.
        EXPECT_GT(s["R"].get<double>(), 0.5);
        EXPECT_GE(s["cycles"].get<int>(), 1);
    }
    EXPECT_EQ(r.lines[2]["job"], 2);
    EXPECT_TRUE(r.lines[2]["set"].is_null());
    // Sets above the agreement limit are an ordinary result, not a stop, so the exit status stays
    // that of a finished run.
    EXPECT_EQ(r.status, frontend::EXIT_RUN_FINISHED);
}

TEST(RunSummary, StopEndsTheUnitItWasInAndTheRunGoesOn)
{
    std::vector<std::string> pivot =
        file_cards(std::string(ZOR_SOURCE_DIR) + "/tests/refine/data/zero_pivot.ZOR");
    // joined() adds the only FINISH, and one left here would stand before the third job.
    pivot.pop_back();  // FINISH
    // More T atoms than the connection table has rows stops the symmetry generation while
    // the second job is read.
    std::vector<std::string> crowded{"TITLE  CROWDED", "ZOR-76   0 0 0 4",
                                     "CELL   TRIC        20.0      20.0      20.0      90.0      90.0      90.0"};
    for (int i = 1; i <= 41; ++i) {
        char card[81];
        // The fixed widths keep the coordinates in the same columns for T1 and T41. x runs from
        // 0.02 to 0.82, so no two atoms share a place. The text takes 41 characters of the 80 a
        // card holds.
        std::snprintf(card, sizeof card, "ATOM   T%-5d%8.4f%8.4f%8.4f  SI", i, 0.02 * i, 0.5, 0.5);
        crowded.push_back(card);
    }
    crowded.push_back("BONDIS SI  O   SI         1.61       0.0       0.0     145.0  2.0 0.61 0.23");
    crowded.push_back("GENER         1   10    0");
    crowded.push_back("END");

    struct Case {
        const char* name;
        std::vector<std::string> cards;
        std::size_t lines;
        int job;
        bool has_r;
    };
    const std::vector<std::string> first = sodalite("FIRST", "ZOR-76   0 0 0 4");
    const std::vector<std::string> after = sodalite("AFTER THE STOP", "ZOR-76   0 0 0 4");
    // The first stop comes after R has been evaluated, so R and R_first are numbers. The second
    // comes before any cycle, so both are null.
    const Case CASES[] = {
        {"in the inversion of the second job", joined({first, pivot, after}), 3, 2, true},
        {"while the second job is read", joined({first, crowded, after}), 3, 2, false},
    };
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.name);
        Recorded r = record(c.cards);
        EXPECT_EQ(r.status, frontend::EXIT_STOPPED);
        ASSERT_EQ(r.lines.size(), c.lines);
        EXPECT_EQ(r.lines[0]["status"], "refined");
        const json& s = r.lines[1];
        EXPECT_EQ(s["job"], c.job);
        EXPECT_EQ(s["status"], "stopped");
        EXPECT_FALSE(s["message"].get<std::string>().empty());
        EXPECT_EQ(s["R"].is_number(), c.has_r);
        EXPECT_EQ(s["R_first"].is_number(), c.has_r);
        EXPECT_FALSE(s["converged"].get<bool>());
        // The job after the stop is read from its own first card and refined as if alone.
        EXPECT_EQ(r.lines[2]["job"], 3);
        EXPECT_EQ(r.lines[2]["title"], "AFTER THE STOP");
        EXPECT_EQ(r.lines[2]["status"], "refined");
        // The two decks differ only in their title, so exactly equal R values show that the
        // stopped job left nothing behind that changes the next one.
        EXPECT_EQ(r.lines[2]["R"], r.lines[0]["R"]);
    }
}

TEST(RunSummary, ApidSetStoppedByAVanishingPivotEndsAloneAndTheLaterSetsRun)
{
    // Four random starts of MFI from starting number 41: the third meets a vanishing pivot.
    std::vector<std::string> cards =
        file_cards(std::string(ZOR_SOURCE_DIR) + "/examples/MFI.ZOR");
    ASSERT_EQ(cards[1].substr(0, 6), "ZOR-76");
    // The fields of this card are two columns wide: 12-13 hold the number of sets and 14-15 the
    // cycles of each set. " 4" asks for four sets.
    cards[1].replace(12, 2, " 4");
    // Goes in after the ZOR-76 card, so cards[1] is still that card when one_cycle is made from
    // this deck below.
    cards.insert(cards.begin() + 2, "FACTOR                      41");
    Recorded r = record(cards);
    // One stopped set is enough to give the whole run the stopped status, although the fourth set
    // still ran.
    EXPECT_EQ(r.status, frontend::EXIT_STOPPED);
    ASSERT_EQ(r.lines.size(), 4u);
    for (std::size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(r.lines[i]["job"], 1);
        EXPECT_EQ(r.lines[i]["set"], i + 1);
        EXPECT_EQ(r.lines[i]["sets"], 4);
        // Holds in both directions: the third set must be stopped and the others must not be.
        EXPECT_EQ(r.lines[i]["status"] == "stopped", i == 2);
        EXPECT_GE(r.lines[i]["cycles"].get<int>(), 1);
    }
    EXPECT_NE(r.lines[2]["message"].get<std::string>().find("JOB KILLED BY INVERT"),
              std::string::npos);
    const std::vector<std::string> lines = testing::lines_of(r.listing);
    const auto stopped = std::find(lines.begin(), lines.end(),
                                   "*** APID SET   3 IS STOPPED. EXECUTION CONTINUES");
    ASSERT_NE(stopped, lines.end());

    // The fourth set starts from the coordinates it draws however the third ended: with one
    // cycle a set, the third set ends above the agreement limit instead.
    auto fourth_start = [](const std::string& listing) {
        // Collects the first unbroken block of ATOM lines after the heading of set 4. Leaving at
        // the first other line keeps coordinates printed later out of the starting values.
        std::vector<std::string> atoms;
        bool in_set = false;
        for (const std::string& line : testing::lines_of(listing)) {
            in_set = in_set || line == "RANDOM COORDINATES (STARTING VALUES) OF SET  4";
            if (in_set && line.rfind("ATOM ", 0) == 0)
                atoms.push_back(line);
            if (in_set && !atoms.empty() && line.rfind("ATOM ", 0) != 0)
                break;
        }
        return atoms;
    };
    std::vector<std::string> one_cycle = cards;
    one_cycle[1].replace(14, 2, " 1");
    Recorded short_sets = record(one_cycle);
    ASSERT_EQ(short_sets.lines.size(), 4u);
    // If the third set stopped in this run as well, the two runs would not differ in how it ended
    // and the comparison would prove nothing.
    EXPECT_NE(short_sets.lines[2]["status"], "stopped");
    const std::vector<std::string> atoms = fourth_start(r.listing);
    // Two empty lists would compare equal, so the size is checked before the contents.
    EXPECT_GE(atoms.size(), 38u);  // every deck atom
    EXPECT_EQ(atoms, fourth_start(short_sets.listing));
}

TEST(RunPictureOfARun, SetsWithoutAFinalModelAreMarkedGivenUp)
{
    // Eight random starts of LTA: sets 5 and 6 end above the agreement limit, set 7 with a
    // negative cell edge; set 8 is refined, and its panel shows the sets before it.
    std::vector<std::string> cards = file_cards(std::string(ZOR_SOURCE_DIR) + "/examples/LTA.ZOR");
    ASSERT_EQ(cards[1].substr(0, 6), "ZOR-76");
    // Columns 12-13 hold the number of sets, as in the MFI test above.
    cards[1].replace(12, 2, " 8");
    TestRun t(cards);
    std::vector<std::string> statuses;
    // The last argument is true here, unlike in record(), as this test needs the final models and
    // not just the summary lines.
    RunRecorder recorder(*t, "LTA.ZOR",
                         {[&](const std::string& line) {
                              statuses.push_back(json::parse(line)["status"]);
                          },
                          true});
    driver::job_driver(*t);
    // Set n is at index n - 1 below, so the test cannot go on with fewer than eight.
    ASSERT_EQ(statuses.size(), 8u);
    EXPECT_EQ(statuses[6], "diverged");
    ASSERT_EQ(statuses[7], "refined");
    ASSERT_FALSE(recorder.final_models().empty());
    const FinalModel last = recorder.final_models().back();  // final_models() returns a new vector
    EXPECT_EQ(last.summary.set, 8);
    const std::string svg = run_picture_svg("LTA", {last});
    for (int set = 1; set <= 7; ++set) {
        SCOPED_TRACE(set);
        // Taken from the statuses of this run, so the marks are checked against the summaries and
        // not against a fixed list of sets.
        const bool given_up = statuses[static_cast<std::size_t>(set - 1)] != "refined";
        const std::string mark = ">set " + std::to_string(set);
        // The closing "<" makes the match exact: ">set 5<" is not found in ">set 5, given up<", so
        // a wrong mark fails in either direction.
        EXPECT_NE(svg.find(mark + (given_up ? ", given up<" : "<")), std::string::npos);
    }
    EXPECT_NE(svg.find(">set 8<"), std::string::npos);
}

TEST(RunSummary, JsonOfValuesWithoutAFiniteFormAndOfAnyTitleBytes)
{
    UnitSummary s;
    // The bytes ff and fe never occur in valid UTF-8, and json::parse throws on such text. That
    // the parse below succeeds shows they were replaced.
    s.title = "BAD \xff\xfe BYTES \"QUOTED\"";
    s.r = 0.1f;
    s.sigma = NAN;
    s.rho = INFINITY;
    s.status = Status::input_errors;
    s.errors = 3;
    const std::string text = summary_json(s);
    // Each summary is written as one line, so the text must not contain a line break.
    EXPECT_EQ(text.find('\n'), std::string::npos);
    const json j = json::parse(text);
    // 0.1f widened to double is about 0.100000001, which would fail this exact comparison.
    EXPECT_EQ(j["R"].get<double>(), 0.1);  // the float's own decimal, not its double
    EXPECT_TRUE(j["SIGMA"].is_null());
    EXPECT_TRUE(j["RHO"].is_null());
    EXPECT_EQ(j["errors"], 3);
    EXPECT_NE(j["title"].get<std::string>().find("\"QUOTED\""), std::string::npos);
}

}  // namespace
}  // namespace zor::report
