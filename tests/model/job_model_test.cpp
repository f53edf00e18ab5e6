// Job model: labels, coordinate codes, per-job reset and table bounds.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>

#include "model/job_model.hpp"

namespace zor::model {
namespace {

// A round trip alone would accept any reversible numbering. The fixed codes pin the order:
// coordinates run fastest, so code 3 is z of atom 1 and code 4 is x of atom 2, which fits 3 (k -
// 1) + c.
TEST(CoordCode, RoundTripsEveryCoordinateOfEveryAtom)
{
    for (int k = 1; k <= MAX_ATOMS; ++k)
        for (int c = 1; c <= 3; ++c) {
            CoordRef r = coord_of_code(coord_code(k, c));
            EXPECT_EQ(r.atom, k);
            EXPECT_EQ(r.coord, c);
        }
    EXPECT_EQ(coord_of_code(3).atom, 1);
    EXPECT_EQ(coord_of_code(3).coord, 3);
    EXPECT_EQ(coord_of_code(4).atom, 2);
    EXPECT_EQ(coord_of_code(4).coord, 1);
}

// The search covers slots 1 to the given count and returns 0 when nothing matches. With a count of
// 1, "si1" in slot 2 is out of reach, and case is significant.
TEST(FindLabel, FirstMatchWithinCountComparedExactly)
{
    auto m = std::make_unique<JobModel>();
    m->atom_label[1] = Label("SI1");
    m->atom_label[2] = Label("si1");
    m->atom_label[3] = Label("SI1");
    EXPECT_EQ(find_label(*m, Label("SI1"), 3), 1);
    EXPECT_EQ(find_label(*m, Label("si1"), 3), 2);
    EXPECT_EQ(find_label(*m, Label("si1"), 1), 0);
    EXPECT_EQ(find_label(*m, Label("SI1 "), 3), 1);  // trailing blanks are the padding
    EXPECT_EQ(find_label(*m, Label("SI"), 3), 0);
}

// The stored text has eight characters, so a six-column card field is followed by two blanks and
// compares equal to the same text already padded.
TEST(Label, KeepsSixCardColumnsAndTwoBlanks)
{
    std::string_view card_field = std::string_view("O1ABCDEF").substr(0, 6);
    Label l(card_field);
    EXPECT_EQ(l.view(), "O1ABCD  ");
    EXPECT_EQ(Label("O1ABCD"), Label("O1ABCD  "));
}

// The fields are first given values that differ from their reset values, so that each check can
// tell a kept field from a cleared one.
TEST(ResetJob, ClearsJobStateAndKeepsOptionsUnitsAndGeneration)
{
    auto m = std::make_unique<JobModel>();
    m->nr_mode = -3;
    m->cycle_count = 10;
    m->apid_sets = 3;
    m->nfilea = 9;
    m->space_group = 229;
    m->atom_count = 5;
    m->total_atoms = 9;
    m->fatal_errors = 2;
    m->page_number = 4;
    m->damping = {0.5f, 0.5f, 0.5f};
    m->conv_eps = 1.0f;
    m->angle_ranges[2] = 1.0f;
    m->job_title = JobTitle("OLD TITLE");
    m->do_mark[7] = Word("C");
    m->cell[0] = 8.965f;
    m->atom_xyz[1] = {0.1f, 0.2f, 0.3f};
    m->last_distance = 3;
    m->last_do = 1.6f;
    m->input_unit = 11;
    // Reading is left on another unit than the input unit 11, so the reset has to bring it back to
    // 11.
    m->reading_unit = 9;
    m->title_page_done = 1;
    m->linres_open = 1;
    m->cycle_seen = 1;
    m->units_rewound.set(99 + 9);
    m->current_set = 1;

    reset_job(*m);

    EXPECT_EQ(m->nr_mode, -3);
    EXPECT_EQ(m->cycle_count, 10);
    EXPECT_EQ(m->nfilea, 9);
    EXPECT_EQ(m->space_group, 229);
    // The cell and the coordinates survive although the atom count goes to 0, so old coordinates
    // stay in the table until they are overwritten.
    EXPECT_EQ(m->cell[0], 8.965f);
    EXPECT_EQ(m->atom_xyz[1][2], 0.3f);
    EXPECT_EQ(m->apid_sets, 0);
    EXPECT_EQ(m->atom_count, 0);
    EXPECT_EQ(m->total_atoms, 0);
    EXPECT_EQ(m->fatal_errors, 0);
    EXPECT_EQ(m->page_number, 0);
    // Some fields return to a default other than zero: damping to 1, the convergence limit to
    // 1.0E-4 and this angle range to 114.5.
    EXPECT_EQ(m->damping[1], 1.0f);
    EXPECT_EQ(m->conv_eps, 1.0E-4f);
    EXPECT_EQ(m->angle_ranges[2], 114.5f);
    EXPECT_TRUE(m->job_title.is_blank());
    EXPECT_TRUE(m->do_mark[7].is_blank());
    EXPECT_EQ(m->last_distance, 0);
    EXPECT_EQ(m->last_do, 0.0f);
    // The deck reader's state of the job starts again too.
    EXPECT_EQ(m->reading_unit, 11);
    EXPECT_EQ(m->title_page_done, 0);
    EXPECT_EQ(m->linres_open, 0);
    EXPECT_EQ(m->cycle_seen, 0);
    EXPECT_TRUE(m->units_rewound.none());
    EXPECT_EQ(m->current_set, 0);
}

// Indexes run from 1 to the capacity, both ends included; 0 is rejected just like 4.
TEST(Table, IndexOutsideCapacityThrows)
{
    Table<int, 3> t;
    t[1] = 1;
    t[3] = 3;
    EXPECT_THROW(t[0], std::out_of_range);
    EXPECT_THROW(t[4], std::out_of_range);
}

// The bits are compared, so even a neighbouring float fails. The copy through memcpy reads them
// without breaking the aliasing rules.
TEST(DegToRad, IsTheSinglePrecisionConstant)
{
    float f = DEG_TO_RAD;
    std::uint32_t bits;
    std::memcpy(&bits, &f, sizeof bits);
    EXPECT_EQ(bits, 0x3C8EFA35u);
}

}  // namespace
}  // namespace zor::model
