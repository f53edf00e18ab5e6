// Translation of the refined model towards its starting coordinates, and the driver's
// listings after it.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "deck/card_columns.hpp"
#include "driver/job_driver.hpp"
#include "driver/translate_model.hpp"
#include "test_run.hpp"

namespace zor::driver {
namespace {

using testing::card;
using testing::lines_of;
using testing::TestRun;

std::string header(const char* axis)
{
    return std::string("TRANSLATE  REFINED ZOR MODEL ALONG ") + axis +
           " TO MINIMISE AVERAGE DEVIATIONS FROM INITIAL COORDINATES";
}

const std::string CAUTION =
    "*** CAUTION: THE ADAPTED PARAMETERS MAY NO MORE AGREE WITH THE LINRES CONDITIONS: T H I N K";

// Two atoms refined away from where they were read: x by -0.02 and -0.04, y by +0.1 and
// -0.1 (no mean), z by +0.2 and 0.
void refined_pair(model::JobModel& m)
{
    // The third atom lies beyond atom_count but within total_atoms, which is what makes it a
    // generated one. The shift is the mean of input minus refined over the first two: (0.02 +
    // 0.04) / 2 = 0.03 for x, 0 for y and (-0.2 + 0) / 2 = -0.1 for z.
    m.atom_count = 2;
    m.total_atoms = 3;
    m.atom_xyz_input[1] = {0.12f, 0.5f, 0.3f};
    m.atom_xyz_input[2] = {0.34f, 0.25f, 0.6f};
    m.atom_xyz[1] = {0.10f, 0.6f, 0.5f};
    m.atom_xyz[2] = {0.30f, 0.15f, 0.6f};
    m.atom_xyz[3] = {0.9f, 0.9f, 0.9f};  // generated: left alone
}

TEST(TranslateModel, EachFlaggedAxisMovesByItsOwnMeanDeviation)
{
    struct Case {
        model::IVec3 flags;
        std::vector<std::string> headers;
        model::Vec3 first, second;
    };
    // A flag counts as set when it is not zero, so 2 works like 1. Y gets its header even though
    // its mean deviation is 0 and no y changes.
    const Case CASES[] = {
        {{0, 0, 0}, {}, {0.10f, 0.6f, 0.5f}, {0.30f, 0.15f, 0.6f}},
        {{1, 0, 0}, {header("X")}, {0.13f, 0.6f, 0.5f}, {0.33f, 0.15f, 0.6f}},
        {{1, 1, 1},
         {header("X"), header("Y"), header("Z")},
         {0.13f, 0.6f, 0.4f},
         {0.33f, 0.15f, 0.5f}},
        {{0, 0, 2}, {header("Z")}, {0.10f, 0.6f, 0.4f}, {0.30f, 0.15f, 0.5f}},
    };
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.headers.size());
        TestRun t;
        model::JobModel& m = t.model();
        refined_pair(m);
        m.translate_xyz = c.flags;
        // The result tells whether at least one axis was flagged, not whether an atom really
        // moved.
        EXPECT_EQ(translate_model(*t), !c.headers.empty());
        std::vector<std::string> expected;
        for (const std::string& h : c.headers)
            expected.insert(expected.end(), {"", "", h});
        EXPECT_EQ(lines_of(t.listing()), expected);
        // Each header takes three lines of the page: two blank ones and its text.
        EXPECT_EQ(m.line_count, 3 * static_cast<int>(c.headers.size()));
        for (std::size_t k = 0; k < 3; ++k) {
            EXPECT_FLOAT_EQ(m.atom_xyz[1][k], c.first[k]);
            EXPECT_FLOAT_EQ(m.atom_xyz[2][k], c.second[k]);
        }
        // Compared exactly, since an untouched atom must keep its very values; the moved ones are
        // compared with a tolerance for rounding.
        EXPECT_EQ(m.atom_xyz[3], (model::Vec3{0.9f, 0.9f, 0.9f}));
    }
}

TEST(TranslateModel, HeaderPastTheLineLimitStartsANewPage)
{
    TestRun t;
    model::JobModel& m = t.model();
    refined_pair(m);
    m.translate_xyz = {1, 0, 0};
    // Three more lines bring the count to 55, which still fits. The next header passes the limit,
    // so the page number goes up and the count starts again at 0. The second call still prints its
    // header although the first has already removed the mean deviation.
    m.line_count = 52;
    translate_model(*t);
    EXPECT_EQ(m.page_number, 0);
    EXPECT_EQ(m.line_count, 55);
    translate_model(*t);
    EXPECT_EQ(m.page_number, 1);
    EXPECT_EQ(m.line_count, 0);
}

// The driver with the real translation; the refinement and listings stand in as traces.
std::vector<std::string> calls;
// Records the refinement state at the time of the call: 2 for the listing after the refinement, 3
// for the one after the translation.
void parameters(Run& run)
{
    calls.push_back("parameters " + std::to_string(run.model.refinement_state));
}
void refined(Run& run, const refine::CycleHooks&)
{
    run.model.r_factor = 0.01f;
    // Moves O1 away from the 0.1467 it was read with, so that the translation has a deviation to
    // take back.
    run.model.atom_xyz[1][0] = 0.2f;
}

// The flag for x goes to column 34 of the ZOR-76 card. The LINRES card names X and Z of O1
// together, so moving x alone can break the condition. END has to stay the last card.
std::vector<std::string> job(const char* translate_x, bool linres)
{
    std::vector<std::string> deck{
        "TITLE TRANSLATION",
        card({{1, "ZOR-76"}, {16, "5"}, {34, translate_x}}).str(),
        "CELL   CUB               8.965     8.965     8.965      90.0      90.0      90.0",
        "ATOM   O1      0.1467     0.5  0.8533  O"};
    if (linres)
        deck.push_back(card({{1, "LINRES"}, {8, "1.0"}, {17, " 1.0"}, {22, "X"}, {23, "O1"},
                             {29, "-1.0"}, {34, "Z"}, {35, "O1"}, {78, "="}})
                           .str());
    deck.push_back("END");
    return deck;
}

TEST(TranslateModel, DriverWarnsAboutRestrictionsAndListsTheParametersAgain)
{
    struct Case {
        const char* flag;
        bool linres;
        bool caution;
        std::vector<std::string> listings;
    };
    // The second listing depends on the translation alone, while the caution needs both a
    // translation and a LINRES card; either one by itself gives none.
    const Case CASES[] = {
        {"0", false, false, {"parameters 2"}},
        {"1", false, false, {"parameters 2", "parameters 3"}},
        {"1", true, true, {"parameters 2", "parameters 3"}},
        {"0", true, false, {"parameters 2"}},
    };
    for (const Case& c : CASES) {
        SCOPED_TRACE(std::string(c.flag) + (c.linres ? " with LINRES" : ""));
        TestRun t(job(c.flag, c.linres));
        JobSteps steps;
        steps.specifications_listing = [](zor::Run&) {};
        steps.cycle.parameter_listing = parameters;
        steps.refine_cycles = refined;
        // The trace is shared by all cases, so it has to be emptied before each run.
        calls.clear();
        job_driver(*t, steps);
        EXPECT_EQ(calls, c.listings);
        const std::vector<std::string> lines = lines_of(t.listing());
        EXPECT_EQ(std::count(lines.begin(), lines.end(), header("X")), c.flag[0] == '1');
        EXPECT_EQ(std::count(lines.begin(), lines.end(), CAUTION), c.caution);
        if (c.flag[0] == '1') {
            // With a single atom the mean deviation is its own, 0.1467 - 0.2 = -0.0533, so the
            // shift brings x back to its starting value.
            EXPECT_FLOAT_EQ(t.model().atom_xyz[1][0], 0.1467f);
        }
    }
}

}  // namespace
}  // namespace zor::driver
