// Reading a space group from the symmetry file: fields, coded operator texts, the listing
// sections, and the stops for files that cannot serve the group asked for.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "geometry/space_group_file.hpp"
#include "io/layout.hpp"
#include "page/program_stop.hpp"
#include "temp_folder.hpp"
#include "test_run.hpp"

#ifdef ZOR_HAVE_GEMMI
#include <gemmi/symmetry.hpp>
#endif

namespace zor::geometry {
namespace {

using model::Mat3;
using model::Vec3;
using testing::TestRun;

// Built from the source folder at compile time, so the tests find the file from whatever folder
// they are started in.
constexpr const char* SHIPPED_FILE = ZOR_SOURCE_DIR "/data/space_groups.dat";

// One coordinate of an operator record: translation numerator and denominator, then the
// coefficients of x, y and z.
struct Row {
    // For example 1/2-z is {1, 2, 0, 0, -1}. A coordinate without translation has 0 for both
    // numerator and denominator, so the reader must not divide by that zero.
    int num, den, cx, cy, cz;
};

// Writes one operator as the file holds it. Each coordinate takes 14 columns (4 + 2 + 2 + 3 + 3)
// and a skipped one, so the three start in columns 1, 16 and 31, and the sequence number fills
// columns 46 to 48.
std::string operator_record(int sequence, const std::array<Row, 3>& rows)
{
    static const io::Layout OPERATOR{"(3(I4,2I2,2I3,TR1),I3)"};
    std::vector<int> values;
    for (const Row& r : rows)
        values.insert(values.end(), {r.num, r.den, r.cx, r.cy, r.cz});
    values.push_back(sequence);
    return io::format_records(OPERATOR, values).front();
}

// Writes the header of an entry. A centring translation is six digits, numerator and denominator
// for x, y and z, so {1, 2, 1, 2, 0, 0} is (1/2, 1/2, 0) and counts as one. The count is taken
// before the digits are padded with zeros to the 30 of the format; afterwards it would come out as
// 5 every time.
std::string header_record(int group, int nsym, int centric, std::vector<int> digits)
{
    static const io::Layout HEADER{"(I5,3I3,30I1)"};
    const int translations = static_cast<int>(digits.size()) / 6;
    digits.resize(30, 0);
    return io::format_records(HEADER, group, nsym, centric, translations, digits).front();
}

const std::array<Row, 3> IDENTITY_ROWS{{{0, 0, 1, 0, 0}, {0, 0, 0, 1, 0}, {0, 0, 0, 0, 1}}};

struct SymmetryFileRun {
    TestRun run;

    explicit SymmetryFileRun(int group, int print = 0)
    {
        run->units.connect(10, SHIPPED_FILE);
        run.model().space_group = group;
        run.model().gener_print = print;
    }
    SymmetryFileRun(std::vector<std::string> file, int group, int print = 0)
    {
        run->units.connect(10, "./fort.10");  // the name the messages show
        run->units.open_memory(10, std::move(file));
        run.model().space_group = group;
        run.model().gener_print = print;
    }

    const model::SymmetrySet& read()
    {
        read_space_group(*run);
        return run.model().symmetry_set;
    }

    // The message of the stop, or "" when reading went through.
    std::string stop_message()
    {
        try {
            read_space_group(*run);
        } catch (const page::ProgramStop& stop) {
            return stop.message;
        }
        return "";
    }
};

TEST(ReadSpaceGroup, RhombohedralCentringInThirds)
{
    SymmetryFileRun f(146);
    const model::SymmetrySet& s = f.read();
    EXPECT_EQ(s.space_group, 146);
    EXPECT_EQ(s.nsym, 3);
    EXPECT_EQ(s.centric_code, 1);
    ASSERT_EQ(s.nlt, 3);
    // Translations and operators are indexed from 1, and the first translation is the zero vector,
    // which nlt counts too.
    EXPECT_EQ(s.lattice_translation[1], (Vec3{0.0f, 0.0f, 0.0f}));
    EXPECT_EQ(s.lattice_translation[2], (Vec3{2.0f / 3.0f, 1.0f / 3.0f, 1.0f / 3.0f}));
    EXPECT_EQ(s.lattice_translation[3], (Vec3{1.0f / 3.0f, 2.0f / 3.0f, 2.0f / 3.0f}));
    EXPECT_EQ(s.op[2].rotation, (Mat3{{{0, -1, 0}, {1, -1, 0}, {0, 0, 1}}}));
    EXPECT_EQ(s.op[2].translation, (Vec3{0, 0, 0}));
    // Each text is ten cells wide. The second and third start with a blank, and the first two end
    // with a comma.
    EXPECT_EQ(s.op[2].coded_text[0].view(), "-Y       ,");
    EXPECT_EQ(s.op[2].coded_text[1].view(), " X-Y     ,");
    EXPECT_EQ(s.op[2].coded_text[2].view(), " Z        ");
}

TEST(ReadSpaceGroup, SixthsOfAScrewAxisAreSinglePrecisionQuotients)
{
    SymmetryFileRun f(169);
    const model::SymmetrySet& s = f.read();
    ASSERT_EQ(s.nsym, 6);
    // Compared exactly, so the reader has to divide numerator by denominator in single precision;
    // a rounded decimal such as 0.16667 would fail.
    EXPECT_EQ(s.op[2].translation[2], 1.0f / 6.0f);
    EXPECT_EQ(s.op[6].translation[2], 5.0f / 6.0f);
    EXPECT_EQ(s.op[2].coded_text[2].view(), " 1/6+Z    ");
    EXPECT_EQ(s.op[6].coded_text[2].view(), " 5/6+Z    ");
}

TEST(ReadSpaceGroup, AnyGroupCanFollowAnother)
{
    // The last group first, then one near the start of the file: the second read has to find an
    // entry that lies before the first, and the counts of the larger group must not remain.
    SymmetryFileRun f(230);
    EXPECT_EQ(f.read().nsym, 24);
    f.run.model().space_group = 2;
    const model::SymmetrySet& s = f.read();
    EXPECT_EQ(s.space_group, 2);
    EXPECT_EQ(s.nsym, 1);
    EXPECT_EQ(s.centric_code, 2);
    EXPECT_EQ(s.nlt, 1);
}

TEST(CodedText, SignsTranslationsAndCommasFallInTheirCells)
{
    struct Case {
        const char* what;
        std::array<Row, 3> rows;
        std::array<const char*, 3> text;
    };
    // A plus sign is written only when something stands before it: x-y gives X-Y, while 1/2+y
    // gives 1/2+Y. Each case is a file with one operator, so the expected text depends on nothing
    // but its rows.
    const Case CASES[] = {
        {"identity", IDENTITY_ROWS, {"X        ,", " Y       ,", " Z        "}},
        {"-x,1/2+y,1/2-z",
         {{{0, 0, -1, 0, 0}, {1, 2, 0, 1, 0}, {1, 2, 0, 0, -1}}},
         {"-X       ,", " 1/2+Y   ,", " 1/2-Z    "}},
        {"x-y,x,1/6+z",
         {{{0, 0, 1, -1, 0}, {0, 0, 1, 0, 0}, {1, 6, 0, 0, 1}}},
         {"X-Y      ,", " X       ,", " 1/6+Z    "}},
        // Only the sign of a coefficient shows; a translation alone is its fraction.
        {"2y-3z,1/4,-x+y+z",
         {{{0, 0, 0, 2, -3}, {1, 4, 0, 0, 0}, {0, 0, -1, 1, 1}}},
         {"Y-Z      ,", " 1/4     ,", " -X+Y+Z   "}},
        // Ten is written as its last digit.
        {"10/3+x", {{{10, 3, 1, 0, 0}, {0, 0, 0, 1, 0}, {0, 0, 0, 0, 1}}},
         {"0/3+X    ,", " Y       ,", " Z        "}},
        // Nine characters from cell 12 reach cell 20, where the comma goes.
        {"1/2-x+y-z in the second field",
         {{{0, 0, 1, 0, 0}, {1, 2, -1, 1, -1}, {0, 0, 0, 0, 1}}},
         {"X        ,", " 1/2-X+Y-,", " Z        "}},
    };
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.what);
        SymmetryFileRun f({header_record(7, 1, 0, {}), operator_record(1, c.rows)}, 7);
        const model::SymmetryOperator& op = f.read().op[1];
        for (std::size_t i = 0; i < 3; ++i)
            EXPECT_EQ(op.coded_text[i].view(), c.text[i]);
    }
}

TEST(ReadSpaceGroup, PrintFlagListsGroupCentringAndOperators)
{
    // The first column of a record is carriage control and does not reach the listing, which is
    // why the headings lack their first letter. Group 15 is centric, yet just its two stored
    // operators are listed, without their inverted partners. The zero translation is listed along
    // with the centring one.
    SymmetryFileRun f(15, 1);
    f.read();
    const std::vector<std::string> expected{
        "",
        "EAD SYMMETRY INFORMATION FOR SPACE GROUP NR   15 FROM FILE 10",
        "",
        "",
        "",
        "PACE GROUP NR    15 IS CENTRIC ",
        "",
        "ATTICE TRANSLATIONS",
        "",
        "",
        "0.0 0.0 0.0           0.5 0.5 0.0",
        "",
        "",
        "",
        "ODED SYMMETRY TRANSFORMATIONS",
        "",
        "    1   X        , Y       , Z        ",
        "    2   -X       , Y       , 1/2-Z    ",
    };
    EXPECT_EQ(testing::lines_of(f.run.listing()), expected);
}

// With the zero translation alone, the whole section on lattice translations is left out, heading
// included.
TEST(ReadSpaceGroup, PrimitiveAcentricGroupListsNoTranslations)
{
    SymmetryFileRun f(1, 1);
    f.read();
    const std::vector<std::string> expected{
        "",
        "EAD SYMMETRY INFORMATION FOR SPACE GROUP NR    1 FROM FILE 10",
        "",
        "",
        "",
        "PACE GROUP NR     1 IS ACENTRIC",
        "",
        "",
        "",
        "ODED SYMMETRY TRANSFORMATIONS",
        "",
        "    1   X        , Y       , Z        ",
    };
    EXPECT_EQ(testing::lines_of(f.run.listing()), expected);
}

TEST(ReadSpaceGroup, NothingIsListedWithoutThePrintFlag)
{
    SymmetryFileRun f(229, 0);
    f.read();
    EXPECT_EQ(f.run.listing(), "");
}

// Records of other groups are skipped unread, so only their count matters.
TEST(ReadSpaceGroup, SkipsOtherEntriesByTheirOperatorCount)
{
    // The count in each header says how many records to pass over: two after group 3, which are
    // not even valid operators, and none after the counts 0 and -1. One record too many or too few
    // would miss the header of group 5.
    SymmetryFileRun f({header_record(3, 2, 0, {}), "not an operator", "nor this",
                       header_record(0, 0, 0, {}), header_record(4, -1, 0, {}),
                       header_record(5, 1, 1, {1, 2, 1, 2, 0, 0}),
                       operator_record(1, IDENTITY_ROWS)},
                      5);
    const model::SymmetrySet& s = f.read();
    EXPECT_EQ(s.space_group, 5);
    EXPECT_EQ(s.nsym, 1);
    // The file's flag 0 or 1 becomes the code 1 or 2, the number of passes over the operators.
    // Likewise one stored translation gives nlt = 2 with the zero vector.
    EXPECT_EQ(s.centric_code, 2);
    EXPECT_EQ(s.nlt, 2);
    // The z digits are 0 and 0, which must give 0 and not a division by zero.
    EXPECT_EQ(s.lattice_translation[2], (Vec3{0.5f, 0.5f, 0.0f}));
    EXPECT_EQ(s.op[1].rotation, model::IDENTITY);
}

TEST(ReadSpaceGroup, FilesThatCannotServeTheGroupStopTheProgram)
{
    // Two different failures. This one is for a record that is malformed, out of range or missing
    // once the entry is found, and also for a bad header met on the way to it. The other is for a
    // file that ends before the group turns up, even in the middle of an entry being skipped.
    const std::string reading_error =
        "*** ERROR IN READING THE SYMMETRY INFORMATION FROM FILE   10 FOR SPACE GROUP NR     5";
    const std::string not_on_file =
        "*** ERROR: SPACE GROUP NR    5 IS NOT ON THE SYMMETRY FILE 10 (./fort.10)";
    const std::string op1 = operator_record(1, IDENTITY_ROWS);
    // What matters here is the sequence number 2; the file with op2 before op1 must be refused
    // although both records are readable.
    const std::string op2 = operator_record(2, {{{0, 0, -1, 0, 0}, {0, 0, 0, -1, 0},
                                                 {0, 0, 0, 0, -1}}});
    struct Case {
        const char* what;
        std::vector<std::string> file;
        std::string message;
    };
    // Some records are typed out because header_record cannot write them: it takes integers and
    // works out the translation count from the digits. In the case with letters, the bad header
    // belongs to group 4 and a good entry for group 5 follows, so a reader that passed over bad
    // headers would fail it.
    const std::vector<Case> CASES{
        {"group missing", {header_record(4, 1, 0, {}), op1}, not_on_file},
        {"empty file", {}, not_on_file},
        {"file ends inside another entry", {header_record(4, 3, 0, {}), op1, op2},
         not_on_file},
        {"sequence numbers out of order", {header_record(5, 2, 0, {}), op2, op1},
         reading_error},
        {"file ends inside the entry", {header_record(5, 2, 0, {}), op1}, reading_error},
        {"letters in a header", {"    4  X  0  0", header_record(5, 1, 0, {}), op1},
         reading_error},
        {"sign alone in a digit column", {"    5  1  0  1-", op1}, reading_error},
        {"letters in an operator", {header_record(5, 1, 0, {}), "   0 0 X  0  0"},
         reading_error},
        {"more than 48 operators", {header_record(5, 49, 0, {})}, reading_error},
        {"centric flag 2", {header_record(5, 1, 2, {}), op1}, reading_error},
        {"four centring translations",
         {"    5  1  0  4121212121212121212121212", op1}, reading_error},
        {"negative translation count", {"    5  1  0 -1", op1}, reading_error},
    };
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.what);
        SymmetryFileRun f(c.file, 5);
        EXPECT_EQ(f.stop_message(), c.message);
        // The listing shows the message after two empty lines, its first column being the
        // carriage control.
        std::vector<std::string> lines = testing::lines_of(f.run.listing());
        // An assertion that ends the test, since the next line indexes the third line.
        ASSERT_EQ(lines.size(), 3u);
        EXPECT_EQ(lines[2], c.message.substr(1));
    }
}

TEST(ReadSpaceGroup, UnreadableFileStopsTheProgramNamingIt)
{
    testing::TempFolder folder;
    std::filesystem::create_directory(folder.path() + "/fort.10");
    std::filesystem::create_directory(folder.path() + "/groups");
    struct Case {
        const char* what;
        std::string connected;  // "" for fort.10 of the run folder
        std::string shown;
    };
    const Case CASES[] = {
        {"missing file", "no-such-folder/symmetry.dat", "no-such-folder/symmetry.dat"},
        {"a directory given", folder.path() + "/groups", folder.path() + "/groups"},
        // A fort.10 that is there but cannot be read is not replaced by the shipped file.
        {"fort.10 a directory", "", folder.path() + "/fort.10"},
    };
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.what);
        TestRun run;
        run->units = io::Units{};  // nothing connected: unit 10 as a run without options has it
        run->units.set_folder(folder.path());
        run->units.set_fallback(10, SHIPPED_FILE);
        if (!c.connected.empty())
            run->units.connect(10, c.connected);
        run.model().space_group = 229;
        try {
            read_space_group(*run);
            ADD_FAILURE() << "no stop";
        } catch (const page::ProgramStop& stop) {
            EXPECT_EQ(stop.message,
                      "*** ERROR: THE SYMMETRY FILE 10 (" + c.shown + ") CANNOT BE READ");
        }
    }
}

TEST(ReadSpaceGroup, FileReadOnceStandsAfterTheGroupAndIsReadAgainWhenWritten)
{
    const std::string op1 = operator_record(1, IDENTITY_ROWS);
    const std::string after = header_record(6, 0, 0, {});
    // The entry for group 6 is there to be left over: once group 5 is read, its header has to be
    // the next record on the unit.
    SymmetryFileRun f({header_record(4, 1, 0, {}), op1, header_record(5, 1, 0, {}), op1, after},
                      5);
    EXPECT_EQ(f.read().space_group, 5);
    // As a search through the file would leave it: a FILES card reading unit 10 goes on here.
    std::string record;
    ASSERT_TRUE(f.run->units.for_reading(10)->read_record(record));
    EXPECT_EQ(record, after);

    // Group 7 is not there yet. The failed search must leave the run usable, as the same unit is
    // written and read again below.
    f.run.model().space_group = 7;
    EXPECT_NE(f.stop_message().find("SPACE GROUP NR    7 IS NOT ON THE SYMMETRY FILE"),
              std::string::npos);
    // A job can write the unit; what it wrote is found by the next GENER card.
    io::Unit* unit = f.run->units.for_writing(10);
    // The entry for group 7 is added behind the existing records. Records remembered from the
    // first read would not contain it, so the reader has to notice that the unit was written.
    unit->write_record(header_record(7, 1, 0, {}));
    unit->write_record(op1);
    EXPECT_EQ(f.stop_message(), "");
    EXPECT_EQ(f.run.model().symmetry_set.space_group, 7);
    // Group 4 opens the file, so finding it shows that writing kept the earlier records and that
    // the search starts again from the top.
    f.run.model().space_group = 4;
    EXPECT_EQ(f.read().space_group, 4);
}

// The file is read only as far as the groups asked for: what lies beyond a group (here a
// header that cannot be read) is met only by a search that goes past it, as a search from
// the start of the file would meet it.
TEST(ReadSpaceGroup, WhatFollowsAGroupIsMetOnlyBySearchesPastIt)
{
    const std::string op1 = operator_record(1, IDENTITY_ROWS);
    SymmetryFileRun f({header_record(4, 1, 0, {}), op1, header_record(5, 1, 0, {}), op1,
                       "    6  X  0  0", header_record(7, 1, 0, {}), op1},
                      5);
    EXPECT_EQ(f.read().space_group, 5);
    f.run.model().space_group = 7;
    EXPECT_EQ(f.stop_message(), "*** ERROR IN READING THE SYMMETRY INFORMATION FROM FILE   10 "
                                "FOR SPACE GROUP NR     7");
    for (const int group : {4, 5}) {
        f.run.model().space_group = group;
        EXPECT_EQ(f.read().space_group, group);
    }
}

// Every group of the shipped file read by the program's own reader expands, with its
// inversion pass and centring, into as many distinct operations as the group has.
TEST(ReadSpaceGroup, EveryShippedGroupExpandsToDistinctOperations)
{
    // One run serves all the groups, so each read also has to clear away the group before it.
    SymmetryFileRun f(1);
    for (int group = 1; group <= 230; ++group) {
        SCOPED_TRACE("space group " + std::to_string(group));
        f.run.model().space_group = group;
        const model::SymmetrySet& s = f.read();
        ASSERT_EQ(s.space_group, group);
        EXPECT_EQ(s.op[1].rotation, model::IDENTITY);
        EXPECT_EQ(s.op[1].translation, (Vec3{0, 0, 0}));
        // Operations as integers: rotation, and translation in twelfths modulo one cell.
        std::set<std::array<int, 12>> ops;
        // Goes through each combination of operator, inversion pass and lattice translation. The
        // second pass, made when centric_code is 2, inverts through the origin and so changes the
        // sign of rotation and translation alike, but not of the centring vector added afterwards.
        for (int k = 1; k <= s.nsym; ++k)
            for (int c = 1; c <= s.centric_code; ++c)
                for (int l = 1; l <= s.nlt; ++l) {
                    const float sign = c == 2 ? -1.0f : 1.0f;
                    // Nine rotation elements row by row, then the three translations. Integers
                    // make equal operations compare equal in the set, which floats with rounding
                    // errors would not.
                    std::array<int, 12> op{};
                    for (std::size_t i = 0; i < 3; ++i) {
                        for (std::size_t j = 0; j < 3; ++j)
                            op[3 * i + j] = static_cast<int>(sign * s.op[k].rotation[i][j]);
                        const float t = sign * s.op[k].translation[i] +
                                        s.lattice_translation[l][i];
                        // Halves, thirds, quarters and sixths are whole numbers of twelfths, and
                        // lround removes the rounding error of the float sums. The remainder of a
                        // negative number is negative in C++, hence the second step: -1/4 gives
                        // -3, then 9, the same as 3/4. A sum of 2/3 + 1/2 is 14 and becomes 2.
                        op[9 + i] = (static_cast<int>(std::lround(12.0f * t)) % 12 + 12) % 12;
                    }
                    ops.insert(op);
                }
        // For group 146 this is 3 * 1 * 3 = 9. A repeated operator, or an inversion already among
        // the operators of a centric group, would make the set smaller than the product.
        const std::size_t order = static_cast<std::size_t>(s.nsym * s.centric_code * s.nlt);
        EXPECT_EQ(ops.size(), order);
#ifdef ZOR_HAVE_GEMMI
        // Distinct operations alone would not reveal an entry with operators left out, so the
        // order is also compared with the one gemmi has for the group, centring included.
        EXPECT_EQ(order, static_cast<std::size_t>(
                             gemmi::get_spacegroup_reference_setting(group).operations().order()));
#endif
    }
}

}  // namespace
}  // namespace zor::geometry
