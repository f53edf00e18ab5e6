// The picture of a run from final models made by hand: marks of sets and APID cycles, and
// values that cannot be drawn.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <memory>
#include <regex>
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
        FinalModel whole = m;  // a bond that is cut at the cell's edges
        whole.framework.whole_cell = true;
        const std::string svg = run_picture_svg("RUN", {m, whole});
        for (const char* bad : {"nan", "NAN", "inf", "INF"})
            EXPECT_EQ(svg.find(bad), std::string::npos) << bad;
        EXPECT_EQ(count_of(svg, "class=\"cycle\""), 2 * 2);  // 0 and 3e38 are drawn
        EXPECT_TRUE(renders(svg));
    }
}

struct Segment {
    double x1, y1, x2, y2;
};

std::vector<Segment> bond_lines(const std::string& svg)
{
    const std::regex bond(
        R"re(<line x1="([-0-9.]+)" y1="([-0-9.]+)" x2="([-0-9.]+)" y2="([-0-9.]+)" class="bond")re");
    std::vector<Segment> lines;
    for (std::sregex_iterator m(svg.begin(), svg.end(), bond), end; m != end; ++m)
        lines.push_back({std::stod((*m)[1]), std::stod((*m)[2]), std::stod((*m)[3]),
                         std::stod((*m)[4])});
    return lines;
}

FinalModel model_of(const Framework& f)
{
    FinalModel m;
    m.job_cycles = std::make_shared<std::vector<CyclePoint>>();
    m.framework = f;
    return m;
}

const float RIGHT_ANGLE = 1.5707964f;

// The view is along the axis whose projection keeps the T atoms farthest apart: here a, as
// along c (the shortest) two of them coincide and along b two others do.
TEST(RunPicture, ViewAlongTheAxisThatPartsTheTAtomsBest)
{
    struct Case {
        const char* name;
        std::vector<model::Vec3> t_atoms;
        const char* view;
    };
    const Case CASES[] = {
        {"apart along a only", {{0.2f, 0.2f, 0.1f}, {0.2f, 0.2f, 0.6f}, {0.2f, 0.5f, 0.1f}},
         "view along a"},
        {"one T atom: the shortest axis", {{0.2f, 0.2f, 0.1f}}, "view along c"},
        {"apart along every axis alike", {{0.1f, 0.1f, 0.1f}, {0.6f, 0.6f, 0.6f}}, "view along c"},
    };
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.name);
        Framework f;
        f.cell = {10.0f, 12.0f, 5.0f, RIGHT_ANGLE, RIGHT_ANGLE, RIGHT_ANGLE};
        for (const model::Vec3& t : c.t_atoms)
            f.atoms.push_back({"T", t, true, false});
        const std::string svg = run_picture_svg("RUN", {model_of(f)});
        EXPECT_NE(svg.find(c.view), std::string::npos);
    }
}

// A bond across the cell's edge at x = 1 is drawn up to that edge and on from the edge at
// x = 0 to the image it reaches; nothing is drawn outside the cell.
TEST(RunPicture, BondThatLeavesTheCellGoesToTheEdgeAndOnFromTheOpposite)
{
    Framework f;
    f.cell = {10.0f, 10.0f, 9.0f, RIGHT_ANGLE, RIGHT_ANGLE, RIGHT_ANGLE};
    f.whole_cell = true;
    f.atoms = {{"T1", {0.9f, 0.5f, 0.5f}, true, true}, {"O1", {0.1f, 0.5f, 0.5f}, false, true}};
    f.bonds = {{{0.9f, 0.5f, 0.5f}, {1.1f, 0.5f, 0.5f}}};
    const std::string along_c = run_picture_svg("RUN", {model_of(f)});
    ASSERT_NE(along_c.find("view along c"), std::string::npos);
    const std::vector<Segment> lines = bond_lines(along_c);
    ASSERT_EQ(lines.size(), 2u);
    const std::regex cell(R"re(class="cell" fill="none" stroke="#808080" points="([-0-9.]+),)re");
    std::smatch first_corner;
    ASSERT_TRUE(std::regex_search(along_c, first_corner, cell));
    const double left = std::stod(first_corner[1]);
    // The view shows a along the page: a piece from T1 to the right edge, one from the left
    // edge to O1, both of a tenth of the cell's width.
    const double width = lines[0].x2 - lines[0].x1;
    EXPECT_GT(width, 0);
    EXPECT_NEAR(lines[1].x1, left, 0.2);
    EXPECT_NEAR(lines[1].x2 - lines[1].x1, width, 0.2);
    EXPECT_NEAR(lines[0].x2, left + 10 * width, 0.5);
    EXPECT_TRUE(renders(along_c));
}

// Labels that would cover one already written are left out.
TEST(RunPicture, LabelsDoNotOverlap)
{
    Framework f;
    f.cell = {10.0f, 10.0f, 9.0f, RIGHT_ANGLE, RIGHT_ANGLE, RIGHT_ANGLE};
    f.atoms = {{"T1", {0.2f, 0.2f, 0.1f}, true, true},
               {"T2", {0.205f, 0.205f, 0.105f}, true, true},
               {"T3", {0.6f, 0.6f, 0.5f}, true, true}};
    const std::string svg = run_picture_svg("RUN", {model_of(f)});
    EXPECT_EQ(count_of(svg, "class=\"label\""), 2);
    EXPECT_NE(svg.find(">T1</text>"), std::string::npos);
    EXPECT_EQ(svg.find(">T2</text>"), std::string::npos);
    EXPECT_NE(svg.find(">T3</text>"), std::string::npos);
}

}  // namespace
}  // namespace zor::report
