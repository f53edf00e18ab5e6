// The job driver's decisions at the end of a set: final listing, APID cycles, translation.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "driver/job_driver.hpp"
#include "page/program_stop.hpp"
#include "temp_folder.hpp"
#include "test_run.hpp"

namespace zor::driver {
namespace {

using zor::testing::TestRun;

// What the fake routines saw, in call order.
struct Trace {
    std::vector<std::string> calls;
    std::vector<float> r_factors;  // the agreement factor each refinement leaves
    std::vector<int> cycles;       // the cycle each refinement stops in
    bool translated = false;
    // Counts the refinements over the whole deck, across sets and jobs, and so is the index into
    // the two lists above. Jobs and sets that are not refined use up no entry.
    std::size_t refinements = 0;
    bool diverges = false;  // the refinement ends on shifts that are not finite
    bool rejects = false;   // the specifications listing finds a fatal error
    // Zero means that no refinement is stopped.
    std::size_t stop_at = 0;  // the refinement (from 1) that a stop ends
    bool negative_cell = false;  // the refinement leaves a negative cell edge
};
// Shared by the fake steps, which are plain functions and have nowhere else to keep state. A test
// must assign it before it runs the driver, or the calls and counts of the test before are carried
// on.
Trace trace;

void fake_specifications(Run& run)
{
    trace.calls.push_back("specifications");
    // A rejected job is signalled through the model's error count, not by a return value; the
    // driver reads it after the listing.
    if (trace.rejects)
        ++run.model.fatal_errors;
}
void fake_parameters(Run& run)
{
    // The state tells the parameter listings apart in the trace: 0 for the start of a later set, 2
    // for the final listing, 3 for the listing after a translation.
    trace.calls.push_back("parameters " + std::to_string(run.model.refinement_state));
}
void fake_refine(Run& run, const refine::CycleHooks&)
{
    std::size_t i = trace.refinements++;
    // Refinements past the end of a list get R = 0.02, below the limit, and stop in cycle 5. An
    // empty Trace therefore describes a job in which each refinement succeeds.
    run.model.r_factor = i < trace.r_factors.size() ? trace.r_factors[i] : 0.02f;
    run.model.current_cycle = i < trace.cycles.size() ? trace.cycles[i] : 5;
    run.model.refinement_diverged = trace.diverges ? 1 : 0;
    // This turns the sign round instead of setting it, so it is meant for runs with a single
    // refinement; a second one on the same cell would make the edge positive again.
    if (trace.negative_cell)
        run.model.cell[0] = -run.model.cell[0];
    // Recorded before the throw below, so that a stopped refinement still appears in the trace.
    trace.calls.push_back("refine set " + std::to_string(run.model.current_set));
    if (i + 1 == trace.stop_at)
        throw page::ProgramStop{"JOB KILLED"};
}
void fake_after_apid(Run& run)
{
    ++run.model.current_apid_cycle;
    trace.calls.push_back("after apid");
}
bool fake_translate(Run&)
{
    trace.calls.push_back("translate");
    return trace.translated;
}

// Steps not assigned here keep what JobSteps gives them by default. A test that needs another step
// copies this constant and changes the copy.
const JobSteps FAKE_STEPS = [] {
    JobSteps steps;
    steps.specifications_listing = fake_specifications;
    steps.cycle.parameter_listing = fake_parameters;
    steps.refine_cycles = fake_refine;
    steps.after_apid_cycle = fake_after_apid;
    steps.translate_model = fake_translate;
    return steps;
}();

// ZOR-76 fields: NR_MODE, DIAGONAL, APID_SETS, CYCLES, CONST_RATIO, APID_CYCLES, ...
std::vector<std::string> deck(const std::string& zor76)
{
    // In "ZOR-76   0 0 3 5" the third value asks for three APID sets and the fourth for five
    // cycles. The first value ends in column 10 and each further one takes two columns, so the
    // spacing matters.
    return {"TITLE DRIVER TEST",
            zor76,
            "CELL   CUB               8.965     8.965     8.965      90.0      90.0      90.0",
            "ATOM   T1        0.25     0.5     0.0  SI  1/4,1/2,0",
            "END"};
}

// An APID run needs connectivity: the sodalite framework generated from its space group.
std::vector<std::string> framework_deck(const std::string& zor76)
{
    // For the tests whose sixth ZOR-76 value is not zero: "0 0 0 5 0 2" asks for two APID cycles
    // after the first refinement.
    return {"TITLE DRIVER TEST",
            zor76,
            "CELL   CUB               8.965     8.965     8.965      90.0      90.0      90.0",
            "ATOM   O1      0.1467     0.5  0.8533  O   X,1/2,-X+1",
            "ATOM   T1        0.25     0.5     0.0  SI  1/4,1/2,0",
            "BONDIS SI  O   SI         1.61       0.0       0.0     145.0  2.0 0.61 0.23",
            "GENER       229   10    0",
            "END"};
}

std::vector<std::string> run_driver(const std::vector<std::string>& cards, Trace setup)
{
    // Replaces the whole trace, so the counter and the calls of an earlier run are gone before the
    // driver starts.
    trace = std::move(setup);
    TestRun run(cards);
    job_driver(*run, FAKE_STEPS);
    return trace.calls;
}

TEST(JobDriver, EmptyDeckRefinesNothing)
{
    // With no job in the deck not even the specifications are listed.
    EXPECT_TRUE(run_driver({}, {}).empty());
}

TEST(JobDriver, FinalListingOnlyBelowTheAgreementLimit)
{
    const std::string ordinary = "ZOR-76   0 0 0 5";
    Trace good;
    good.r_factors = {0.02f};
    EXPECT_EQ(run_driver(deck(ordinary), good),
              (std::vector<std::string>{"specifications", "refine set 0", "parameters 2",
                                        "translate"}));
    Trace bad;
    // 0.7 lies above the limit of 0.5, so neither the final listing nor the translation follows.
    bad.r_factors = {0.7f};
    EXPECT_EQ(run_driver(deck(ordinary), bad),
              (std::vector<std::string>{"specifications", "refine set 0"}));
}

TEST(JobDriver, DivergedRefinementEndsTheJobWithoutFinalListing)
{
    Trace t;
    // R is good here on purpose: only the divergence can be what holds back the final listing.
    t.r_factors = {0.02f};
    t.diverges = true;
    EXPECT_EQ(run_driver(deck("ZOR-76   0 0 0 5"), t),
              (std::vector<std::string>{"specifications", "refine set 0"}));
}

TEST(JobDriver, RefinementWithoutAFiniteRorAValidModelIsGivenUp)
{
    struct Case {
        const char* name;
        float r;
        bool negative_cell;
        const char* line;  // the listing's reason, "" for none
        Outcome outcome;
    };
    // The last two cases show the order of the decisions. The same negative edge is a divergence
    // at R = 0.02, but at 0.7 the limit decides first and no reason is printed.
    const Case CASES[] = {
        {"R not a number", NAN, false, "*** FATAL ERROR: BEFORE CYCLE   0 R IS NOT FINITE",
         Outcome::diverged},
        {"R infinite", INFINITY, false, "*** FATAL ERROR: BEFORE CYCLE   0 R IS NOT FINITE",
         Outcome::diverged},
        {"negative cell edge", 0.02f, true,
         "*** FATAL ERROR: THE PARAMETERS BEFORE CYCLE   0 ARE NOT A VALID MODEL. THE MODEL "
         "DIVERGES",
         Outcome::diverged},
        {"negative cell edge above the limit", 0.7f, true, "", Outcome::above_limit},
    };
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.name);
        trace = {};
        trace.r_factors = {c.r};
        trace.negative_cell = c.negative_cell;
        TestRun run(deck("ZOR-76   0 0 0 5"));
        std::vector<Outcome> ends;
        run->unit_end = [&](const zor::Run&, const UnitEnd& end) { ends.push_back(end.outcome); };
        // This must not be called in these cases; if it were, its entry would show up in the trace
        // compared below.
        run->final_model = [](const zor::Run&) { trace.calls.push_back("final model"); };
        job_driver(*run, FAKE_STEPS);
        EXPECT_EQ(trace.calls, (std::vector<std::string>{"specifications", "refine set 0"}));
        EXPECT_EQ(ends, std::vector<Outcome>{c.outcome});
        const std::vector<std::string> lines = testing::lines_of(run.listing());
        const auto reasons = std::count_if(lines.begin(), lines.end(), [](const std::string& l) {
            return l.rfind("*** FATAL ERROR", 0) == 0;
        });
        // One reason at most may be printed, so a model with a bad R is not reported a second time
        // as invalid.
        EXPECT_EQ(reasons, *c.line ? 1 : 0);
        if (*c.line) {
            EXPECT_NE(std::find(lines.begin(), lines.end(), c.line), lines.end()) << run.listing();
        }
    }
}

TEST(JobDriver, StopEndsItsSetAndTheNextSetAndJobRun)
{
    std::vector<std::string> cards = deck("ZOR-76   0 0 3 5");
    const std::vector<std::string> second = deck("ZOR-76   0 0 0 5");
    cards.insert(cards.end(), second.begin(), second.end());
    trace = {};
    // The second refinement of the deck is that of set 2 in job 1.
    trace.stop_at = 2;
    TestRun run(cards);
    std::vector<std::string> ends;
    run->unit_end = [&](const zor::Run& r, const UnitEnd& end) {
        ends.push_back(std::to_string(r.progress.job) + "." + std::to_string(r.model.current_set) +
                       (end.outcome == Outcome::stopped ? " stopped: " + end.message : ""));
    };
    job_driver(*run, FAKE_STEPS);
    // After the stop of set 2 there is no final listing and no translation; set 3 starts with its
    // own parameters, and job 2 runs in full.
    EXPECT_EQ(trace.calls,
              (std::vector<std::string>{"specifications", "refine set 1", "parameters 2",
                                        "translate", "parameters 0", "refine set 2",
                                        "parameters 0", "refine set 3", "parameters 2",
                                        "translate", "specifications", "refine set 0",
                                        "parameters 2", "translate"}));
    EXPECT_EQ(ends, (std::vector<std::string>{"1.1", "1.2 stopped: JOB KILLED", "1.3", "2.0"}));
    EXPECT_EQ(run->stops, 1);
    const std::vector<std::string> lines = testing::lines_of(run.listing());
    EXPECT_NE(std::find(lines.begin(), lines.end(), "*** APID SET   2 IS STOPPED. EXECUTION CONTINUES"),
              lines.end());
    // The console gets the message of the stop, and the listing the line that says which set it
    // ended.
    EXPECT_EQ(run->console.captured(), std::vector<std::string>{"JOB KILLED"});
}

TEST(JobDriver, TranslationListsTheParametersAgain)
{
    Trace t;
    t.translated = true;
    // The translated model is listed once more, in state 3, because the listing in state 2 was
    // printed before the translation.
    EXPECT_EQ(run_driver(deck("ZOR-76   0 0 0 5"), t),
              (std::vector<std::string>{"specifications", "refine set 0", "parameters 2",
                                        "translate", "parameters 3"}));
}

TEST(JobDriver, ApidCyclesRepeatTheRefinement)
{
    // Two APID cycles: three refinements, the final output after the third.
    Trace t;
    t.r_factors = {0.1f, 0.1f, 0.1f};
    EXPECT_EQ(run_driver(framework_deck("ZOR-76   0 0 0 5 0 2"), t),
              (std::vector<std::string>{"specifications", "refine set 0", "after apid",
                                        "refine set 0", "after apid", "refine set 0",
                                        "parameters 2", "translate"}));
    // A refinement after an APID cycle that stops in its first cycle ends the set.
    Trace stops;
    stops.r_factors = {0.1f, 0.1f};
    // The second refinement stops in cycle 1, so the second APID cycle is dropped. The set still
    // gets its final output, since R = 0.1 is below the limit.
    stops.cycles = {5, 1};
    EXPECT_EQ(run_driver(framework_deck("ZOR-76   0 0 0 5 0 2"), stops),
              (std::vector<std::string>{"specifications", "refine set 0", "after apid",
                                        "refine set 0", "parameters 2", "translate"}));
    // At exactly the limit no further APID cycle runs and nothing is final.
    Trace limit;
    // The comparison is strict: R must be less than 0.5, and equality counts as above the limit.
    limit.r_factors = {0.5f};
    EXPECT_EQ(run_driver(framework_deck("ZOR-76   0 0 0 5 0 2"), limit),
              (std::vector<std::string>{"specifications", "refine set 0"}));
}

TEST(JobDriver, EveryApidSetIsRefinedAndListedOnce)
{
    // Further sets list their starting coordinates instead of the specifications.
    EXPECT_EQ(run_driver(deck("ZOR-76   0 0 3 5"), {}),
              (std::vector<std::string>{"specifications", "refine set 1", "parameters 2",
                                        "translate", "parameters 0", "refine set 2",
                                        "parameters 2", "translate", "parameters 0",
                                        "refine set 3", "parameters 2", "translate"}));
}

TEST(JobDriver, ApidJobRejectedByItsSpecificationsRefinesNoSet)
{
    // Its later sets would refine a job that cannot run; the next job still runs.
    std::vector<std::string> cards = deck("ZOR-76   0 0 3 5");
    const std::vector<std::string> second = deck("ZOR-76   0 0 0 5");
    cards.insert(cards.end(), second.begin(), second.end());
    Trace t;
    // The setting holds for both jobs, so the trace has two listings of specifications and no
    // refinement. The second listing proves that the driver went on to the next job.
    t.rejects = true;
    EXPECT_EQ(run_driver(cards, t),
              (std::vector<std::string>{"specifications", "specifications"}));
}

TEST(JobDriver, EveryFinalModelIsHandedOnAfterItsListings)
{
    auto run_with_observer = [](const std::vector<std::string>& cards, Trace setup) {
        trace = std::move(setup);
        TestRun run(cards);
        // Writing into the same trace as the fake steps shows the place of this call among them:
        // after the listing in state 3, and once for each set.
        run->final_model = [](const zor::Run& r) {
            trace.calls.push_back("final model " + std::to_string(r.model.refinement_state));
        };
        job_driver(*run, FAKE_STEPS);
        return trace.calls;
    };
    Trace translated;
    translated.translated = true;
    EXPECT_EQ(run_with_observer(deck("ZOR-76   0 0 2 5"), translated),
              (std::vector<std::string>{"specifications", "refine set 1", "parameters 2",
                                        "translate", "parameters 3", "final model 3",
                                        "parameters 0", "refine set 2", "parameters 2",
                                        "translate", "parameters 3", "final model 3"}));
    Trace bad;
    // Above the limit there is no final model, so the observer is not called.
    bad.r_factors = {0.7f};
    EXPECT_EQ(run_with_observer(deck("ZOR-76   0 0 0 5"), bad),
              (std::vector<std::string>{"specifications", "refine set 0"}));
}

TEST(JobDriver, JobWithInputErrorsNeverReachesTheDriver)
{
    std::vector<std::string> cards = deck("ZOR-76   0 0 0 5");
    cards.insert(cards.begin() + 1, "NOT A CARD");
    std::vector<std::string> good = deck("ZOR-76   0 0 0 5");
    cards.insert(cards.end(), good.begin(), good.end());
    // Only the good job leaves calls in the trace; the unreadable card keeps the first one from
    // reaching even its specifications listing.
    EXPECT_EQ(run_driver(cards, {}),
              (std::vector<std::string>{"specifications", "refine set 0", "parameters 2",
                                        "translate"}));
}

// Whoever follows the run hears of every job and set as it begins, numbered as in the deck.
TEST(JobDriver, ReportsTheStartOfEveryJobAndSet)
{
    std::vector<std::string> cards = deck("ZOR-76   0 0 0 5");
    std::vector<std::string> broken = deck("ZOR-76   0 0 0 5");
    broken.insert(broken.begin() + 1, "NOT A CARD");
    std::vector<std::string> apid = deck("ZOR-76   0 0 3 5");
    cards.insert(cards.end(), broken.begin(), broken.end());
    cards.insert(cards.end(), apid.begin(), apid.end());

    trace = {};
    TestRun run(cards);
    std::vector<std::string> heard;
    run->progress.job = 7;  // from an earlier run: the driver starts its own count
    run->progress.listener = [&](const Progress& p) {
        // The last call made so far shows when the report came. "3 1 0 translate" means that job 3
        // was announced while the newest entry was still the translation of job 1, before its own
        // specifications. Job 2 is rejected by the reader and not announced, but it keeps its
        // number.
        heard.push_back(std::to_string(p.job) + " " + std::to_string(p.set) + " " +
                        std::to_string(p.cycle) + " " + trace.calls.back());
    };
    // Gives the first report a last entry to read, as no step has run by then.
    trace.calls.push_back("none");
    job_driver(*run, FAKE_STEPS);
    // Each before the job's or set's own listing.
    EXPECT_EQ(heard, (std::vector<std::string>{"1 0 0 none", "3 1 0 translate",
                                               "3 2 0 translate", "3 3 0 translate"}));
}

// Whoever records the run hears how every job and set ended, the reader's rejects included.
TEST(JobDriver, ReportsHowEveryJobAndSetEnds)
{
    std::vector<std::string> cards;
    auto add = [&](std::vector<std::string> job) { cards.insert(cards.end(), job.begin(), job.end()); };
    add(deck("ZOR-76   0 0 0 5"));
    std::vector<std::string> broken = deck("ZOR-76   0 0 0 5");
    broken.insert(broken.begin() + 1, "NOT A CARD");
    add(broken);
    add(deck("ZOR-76   0 0 0 5"));
    add(deck("ZOR-76   0 0 2 5"));

    struct Case {
        const char* name;
        std::vector<float> r_factors;
        bool diverges;
        std::vector<std::string> ends;
    };
    // The R values go to the refinements in turn, and the rejected job 2 takes none: job 1 gets
    // 0.02, job 3 gets 0.7, and the two sets of job 4 get 0.02 and 0.7.
    const Case CASES[] = {
        {"refined, rejected, above the limit, APID sets",
         {0.02f, 0.7f, 0.02f, 0.7f},
         false,
         {"1 0 refined", "2 0 input errors 1", "3 0 above limit", "4 1 refined",
          "4 2 above limit"}},
        {"diverged", {}, true,
         {"1 0 diverged", "2 0 input errors 1", "3 0 diverged", "4 1 diverged", "4 2 diverged"}},
    };
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.name);
        trace = {};
        trace.r_factors = c.r_factors;
        trace.diverges = c.diverges;
        TestRun run(cards);
        std::vector<std::string> ends;
        run->unit_end = [&](const zor::Run& r, const UnitEnd& end) {
            // Indexed by the value of the outcome, so the order must follow the enumeration. It
            // has no text for a stopped set, and no case here stops one.
            const char* names[] = {"refined", "input errors", "above limit", "diverged"};
            std::string text = std::to_string(r.progress.job) + " " +
                               std::to_string(r.model.apid_sets > 0 ? r.model.current_set : 0) +
                               " " + names[static_cast<int>(end.outcome)];
            if (end.outcome == Outcome::input_errors)
                text += " " + std::to_string(end.errors);
            ends.push_back(text);
        };
        job_driver(*run, FAKE_STEPS);
        EXPECT_EQ(ends, c.ends);
    }
}

}  // namespace
}  // namespace zor::driver

namespace zor::driver {
namespace {

// What each job or APID set wrote is in the file before the next one starts.
std::vector<std::size_t> listing_sizes;
// The form with an error code does not throw. For a missing file it returns the largest possible
// value, so a size of 0 below also means that the file exists.
std::size_t file_size(const std::string& path)
{
    std::error_code ignored;
    return static_cast<std::size_t>(std::filesystem::file_size(path, ignored));
}
void note_listing_size(Run& run)
{
    // The size is taken before this step writes its own record, so it shows only what earlier
    // steps have already brought to disk.
    listing_sizes.push_back(file_size(run.units.path_of(12)));
    run.units.for_writing(12)->write_record(" A RECORD OF THE SET");
}

TEST(JobDriver, EachJobAndSetIsOnDiskBeforeTheNext)
{
    testing::TempFolder folder;
    TestRun run(deck("ZOR-76   0 0 3 5"));
    // The unit must be open and tied to its path before the driver starts, because the fake step
    // asks the unit for both.
    ASSERT_TRUE(run->units.open_replace(12, folder.path() + "/x.OUT", true));
    run->units.connect(12, folder.path() + "/x.OUT");
    listing_sizes.clear();
    JobSteps steps = FAKE_STEPS;
    steps.specifications_listing = note_listing_size;
    steps.cycle.parameter_listing = note_listing_size;
    trace = {};
    job_driver(*run, steps);
    // Per set: the listing of the start (specifications or parameters), the final listing.
    ASSERT_EQ(listing_sizes.size(), 6u);
    // Nothing has reached the disk when the first set is listed.
    EXPECT_EQ(listing_sizes[0], 0u);
    EXPECT_EQ(listing_sizes[1], listing_sizes[0]);  // the same set: still buffered
    // Entries 2 and 4 are the starts of sets 2 and 3, and entries 1 and 3 the final listings
    // before them. The growth between them is the output of the finished set being written out.
    for (std::size_t set = 1; set < 3; ++set)
        EXPECT_GT(listing_sizes[2 * set], listing_sizes[2 * set - 1]) << "set " << set + 1;
    // And the end of the deck before the driver returns, with the files still open.
    EXPECT_NE(folder.read("x.OUT").find("ZOR 76 FINISHED"), std::string::npos);
}

}  // namespace
}  // namespace zor::driver
