// The picture of a run from final models made by hand: marks of sets and APID cycles, and
// values that cannot be drawn.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "report/run_picture.hpp"
#include "temp_folder.hpp"

namespace zor::report {
namespace {

// The search resumes one character past each hit, so overlapping matches would count separately;
// the attribute strings counted below cannot overlap themselves.
int count_of(const std::string& text, const std::string& what)
{
    int n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

// The smallest framework with a bond: one T atom, one O atom. The O name carries markup characters
// and the lone byte E9, which is not valid UTF-8, so a picture that copied names unchanged would
// not be well-formed XML.
Framework sodalite_like(std::array<float, 6> cell, model::Vec3 t, model::Vec3 o)
{
    Framework f;
    f.cell = cell;
    f.atoms = {{"T1", t, true, true}, {"O<1>&\xe9", o, false, true}};
    f.bonds = {{t, o}};
    return f;
}

// Renders the picture; true when the renderer took it.
bool renders(const std::string& svg)
{
    testing::TempFolder folder;
    folder.write("p.svg", svg);
    const std::string command = "rsvg-convert -o '" + folder.path() + "/p.png' '" +
                                folder.path() + "/p.svg' 2>/dev/null";
    // Needs rsvg-convert on the path; without it the shell reports failure and the result is
    // false. The PNG is read only after a zero exit status, and its size must exceed 100 bytes.
    return std::system(command.c_str()) == 0 && folder.read("p.png").size() > 100;
}

// The points form three passes, (set 1, APID 0), (set 1, APID 1) and (set 2, APID 0). That gives
// three curves, one boundary between sets and one between APID cycles within a set.
TEST(RunPicture, SetsAndApidCyclesAreMarkedAndTheModelsOwnSetStandsOut)
{
    // Set 1: two APID cycles of three evaluations; set 2: one pass of two.
    auto cycles = std::make_shared<std::vector<CyclePoint>>(std::vector<CyclePoint>{
        {1, 0, 1, 0.3f}, {1, 0, 2, 0.1f}, {1, 0, 3, 0.05f}, {1, 1, 1, 0.08f}, {1, 1, 2, 0.02f},
        {1, 1, 3, 0.01f}, {2, 0, 1, 0.4f}, {2, 0, 2, 0.2f}});
    FinalModel m;
    m.summary.job = 3;
    m.summary.title = "APID <TEST> & CO";
    // Must match the set number of the last two points, as the check on the stroke colour expects
    // one curve drawn as the model's own.
    m.summary.set = 2;
    m.summary.sets = 2;
    m.summary.r = 0.2f;
    m.job_cycles = cycles;
    m.cycle_count = cycles->size();
    const std::array<float, 6> cubic{8.965f, 8.965f, 8.965f, 1.5707964f, 1.5707964f, 1.5707964f};
    m.framework = sodalite_like(cubic, {0.25f, 0.5f, 0.0f}, {0.1467f, 0.5f, 0.8533f});

    const std::string svg = run_picture_svg("RUN", {m});
    EXPECT_EQ(count_of(svg, "class=\"cycle\""), 8);
    EXPECT_EQ(count_of(svg, "class=\"set-mark\""), 1);
    EXPECT_EQ(count_of(svg, "class=\"apid-mark\""), 1);
    EXPECT_EQ(count_of(svg, "class=\"r-curve\""), 3);  // one per pass
    EXPECT_EQ(count_of(svg, "stroke=\"#1f4e9c\" points="), 1);  // set 2's own curve
    EXPECT_NE(svg.find("JOB 3  APID &lt;TEST&gt; &amp; CO, set 2 of 2"), std::string::npos);
    EXPECT_EQ(count_of(svg, "class=\"label\""), 1);  // the T atom only
    EXPECT_NE(svg.find("<title>O&lt;1&gt;&amp;?</title>"), std::string::npos);
    EXPECT_TRUE(renders(svg));
}

TEST(RunPicture, ValuesThatCannotBeDrawnNeverReachTheFile)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    auto cycles = std::make_shared<std::vector<CyclePoint>>(std::vector<CyclePoint>{
        {0, 0, 1, nan}, {0, 0, 2, inf}, {0, 0, 3, 0.0f}, {0, 0, 4, 3.0e38f}});
    const std::array<float, 6> cubic{8.965f, 8.965f, 8.965f, 1.5707964f, 1.5707964f, 1.5707964f};
    struct Case {
        const char* name;
        std::array<float, 6> cell;
        model::Vec3 t;
    };
    // With all angles zero the volume factor 1 - 3cos² + 2cos³ is 1 - 3 + 2 = 0. A cell edge of
    // 3e38 is finite as a float, but its square overflows.
    const Case CASES[] = {
        {"an atom not at a place", cubic, {nan, 0.5f, inf}},
        {"a cell without a shape", {8.0f, 8.0f, 8.0f, 0.0f, 0.0f, 0.0f}, {0.25f, 0.5f, 0.0f}},
        {"a cell too large to draw", {3.0e38f, 3.0e38f, 3.0e38f, 1.5707964f, 1.5707964f, 1.5707964f},
         {0.25f, 0.5f, 0.0f}},
        {"a cell of no size", {nan, 8.0f, 8.0f, 1.5707964f, 1.5707964f, 1.5707964f}, {0.25f, 0.5f, 0.0f}},
    };
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.name);
        FinalModel m;
        m.summary.r = nan;
        m.job_cycles = cycles;
        m.cycle_count = cycles->size();
        m.framework = sodalite_like(c.cell, c.t, {0.1467f, 0.5f, 0.8533f});
        const std::string svg = run_picture_svg("RUN", {m, m});
        // The whole text is searched, so a title or run name containing these letters, such as
        // INFO, would fail here too.
        for (const char* bad : {"nan", "NAN", "inf", "INF"})
            EXPECT_EQ(svg.find(bad), std::string::npos) << bad;
        EXPECT_EQ(count_of(svg, "class=\"cycle\""), 2 * 2);  // 0 and 3e38 are drawn
        EXPECT_TRUE(renders(svg));
    }
}

}  // namespace
}  // namespace zor::report
