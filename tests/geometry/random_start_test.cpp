// The RMARIN/RANMAR generator and the random starting coordinates of APID sets.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "deck/cell_atom_cards.hpp"
#include "deck/symmetry_card.hpp"
#include "geometry/random_start.hpp"
#include "page/program_stop.hpp"
#include "deck/card_columns.hpp"
#include "test_run.hpp"

namespace zor::geometry {
namespace {

using model::RandomState;
using testing::TestRun;

// A power of two this size scales a float without rounding, and integers up to it are exact in
// single precision, so tests can use EXPECT_EQ on the scaled values.
constexpr float TWO_TO_24 = 16777216.0f;

// Advances the caller's state, so successive calls on one state continue a single sequence; tests
// that compare two sequences need a separate state for each.
std::vector<float> numbers(RandomState& s, int count)
{
    std::vector<float> out(static_cast<std::size_t>(count));
    ranmar(s, out);
    return out;
}

// Every number is a multiple of 2^-24, so the published integers compare exactly.
TEST(Ranmar, PublishedCheckValues)
{
    RandomState s;
    rmarin(s, 1802, 9373);
    // The result is dropped on purpose: the call moves the state on, so the values checked next
    // are numbers 20001 to 20006 of the sequence.
    numbers(s, 20000);
    const std::vector<float> next = numbers(s, 6);
    const float expected[] = {6533892, 14220222, 7275067, 6172232, 8354498, 10633180};
    for (std::size_t i = 0; i < 6; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(next[i] * TWO_TO_24, expected[i]);
    }
}

// Whatever ranmar carries from one number to the next has to live in RandomState, or splitting a
// request would change the sequence. The published generator works on a table of 97 lagged values,
// so 200 numbers go round it more than twice.
TEST(Ranmar, OneAtATimeIsTheSameSequence)
{
    RandomState whole, single;
    rmarin(whole, 21803, 2974);
    rmarin(single, 21803, 2974);
    const std::vector<float> block = numbers(whole, 200);
    for (std::size_t i = 0; i < block.size(); ++i)
        EXPECT_EQ(numbers(single, 1)[0], block[i]) << i;
}

TEST(Ranmar, DefaultSeedFirstNumbers)
{
    auto m = std::make_unique<model::JobModel>();
    // Zero selects the default seed, which seed_random_generator writes to random_seed before the
    // numbers are drawn.
    m->random_start = 0;
    seed_random_generator(*m);
    EXPECT_EQ(m->random_seed, 12396758);
    const std::vector<float> first = numbers(m->random_state, 3);
    EXPECT_EQ(first[0], 13137642.0f / TWO_TO_24);
    EXPECT_EQ(first[1], 15609649.0f / TWO_TO_24);
    EXPECT_EQ(first[2], 9878855.0f / TWO_TO_24);
    // As seven decimals print them (within half a unit of the last, plus float rounding).
    EXPECT_NEAR(first[0], 0.7830645f, 1.0e-7f);
    EXPECT_NEAR(first[1], 0.9304076f, 1.0e-7f);
    EXPECT_NEAR(first[2], 0.5888256f, 1.0e-7f);

    // The same seeds given by hand: 12396758 mod 31329 and mod 30082.
    RandomState s;
    rmarin(s, 21803, 2974);
    EXPECT_EQ(numbers(s, 1)[0], first[0]);
}

TEST(Ranmar, GivenStartingNumberIsTheSeed)
{
    auto m = std::make_unique<model::JobModel>();
    m->random_start = 99999;
    seed_random_generator(*m);
    EXPECT_EQ(m->random_seed, 99999);
    RandomState s;
    // The moduli are one more than the largest seeds rmarin accepts, so the remainders of a
    // non-negative number are in range. Here they are 99999 - 3 * 31329 = 6012 and 99999 - 3 *
    // 30082 = 9753.
    rmarin(s, 99999 % 31329, 99999 % 30082);
    EXPECT_EQ(numbers(m->random_state, 5), numbers(s, 5));
}

// Takes a plain function pointer, so the lambdas in the case table must not capture anything.
// Exceptions other than ProgramStop pass through and fail the test.
std::string stop_message(void (*action)())
{
    try {
        action();
    } catch (const page::ProgramStop& stop) {
        return stop.message;
    }
    return "no stop";
}

TEST(Ranmar, StopsOfTheGenerator)
{
    // One text serves all four bad-seed cases: both lines appear even when just one seed is out of
    // range.
    const std::string bad_seeds =
        " The first random number seed must have a value between 0 and 31328\n"
        " The second seed must have a value between 0 and 30081";
    struct Case {
        const char* name;
        void (*action)();
        std::string message;
    };
    const Case CASES[] = {
        {"first seed negative", [] { RandomState s; rmarin(s, -1, 0); }, bad_seeds},
        {"first seed too large", [] { RandomState s; rmarin(s, 31329, 0); }, bad_seeds},
        {"second seed negative", [] { RandomState s; rmarin(s, 0, -1); }, bad_seeds},
        {"second seed too large", [] { RandomState s; rmarin(s, 0, 30082); }, bad_seeds},
        {"largest seeds", [] { RandomState s; rmarin(s, 31328, 30081); }, "no stop"},
        {"not initialised",
         [] {
             // This state is left as constructed, with no rmarin call, and a request for a single
             // number is enough to cause the stop.
             RandomState s;
             float u = 0.0f;
             ranmar(s, {&u, 1});
         },
         " Call the init routine (RMARIN) before calling RANMAR"},
    };
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(stop_message(c.action), c.message);
    }
}

// Atoms read from ATOM cards, so that statuses and special-position maps are the reader's.
struct DrawRun : ::testing::Test {
    TestRun t;
    // Refers into t, so t has to stay declared before it.
    model::JobModel& m = t.model();

    // ATOM card: label in column 8, x, y, z in F8 fields from column 14, type in column 40,
    // site-symmetry code in column 44.
    void atom(const char* label, const char* x, const char* y, const char* z, const char* type,
              const char* code = "")
    {
        deck::atom_card(*t, testing::card({{1, "ATOM"}, {8, label}, {14, x}, {22, y}, {30, z},
                                           {40, type}, {44, code}}));
    }

    // SYMEQ card: parent label in column 8, label of the generated atom in column 15, operator
    // text from column 22.
    void symeq(const char* parent, const char* label, const char* text)
    {
        deck::symeq_card(*t, testing::card({{1, "SYMEQ"}, {8, parent}, {15, label}, {22, text}}));
    }

    // The numbers the draw takes, from a generator seeded like the job's.
    std::vector<float> expected_numbers(int count)
    {
        // A fresh state leaves the job's own untouched, so this can be called after the draw. With
        // random_seed 4711, below both moduli, the two seeds are both 4711.
        RandomState s;
        rmarin(s, m.random_seed % 31329, m.random_seed % 30082);
        return numbers(s, count);
    }

    void SetUp() override
    {
        // Must be set before seeding. The ATOM cards come later and take no numbers, so the draw
        // begins at the first number of the sequence.
        m.random_start = 4711;
        seed_random_generator(m);
    }
};

// Coordinates fixed by a site code use up no number: T1 takes three, O1 two for y and z, O2 one
// for x, six in all.
TEST_F(DrawRun, RefinedCoordinatesTakeConsecutiveNumbersXFirst)
{
    atom("T1", "0.1", "0.2", "0.3", "SI");
    atom("O1", "0.25", "0.5", "0.6", "O", "1/4,Y,Z");
    atom("O2", "0.7", "0.75", "0.5", "O", "X,3/4,1/2");
    draw_random_coordinates(m);
    const std::vector<float> u = expected_numbers(6);
    EXPECT_EQ(m.atom_xyz[1], (model::Vec3{u[0], u[1], u[2]}));
    EXPECT_EQ(m.atom_xyz[2], (model::Vec3{0.25f, u[3], u[4]}));
    EXPECT_EQ(m.atom_xyz[3], (model::Vec3{u[5], 0.75f, 0.5f}));
}

// A repeated or derived coordinate takes no number of its own, so T1 uses two and O1 one. If u[2]
// were 0.25, O1 would land at (0.25, 0.5, 0.75).
TEST_F(DrawRun, SpecialPositionsAreProjectedAfterTheDraw)
{
    atom("T1", "0.1", "0.1", "0.3", "SI", "X,X,Z");
    atom("O1", "0.1467", "0.5", "0.8533", "O", "X,1/2,-X+1");
    draw_random_coordinates(m);
    const std::vector<float> u = expected_numbers(3);
    EXPECT_EQ(m.atom_xyz[1], (model::Vec3{u[0], u[0], u[1]}));
    EXPECT_EQ(m.atom_xyz[2], (model::Vec3{u[2], 0.5f, -u[2] + 1.0f}));
}

TEST_F(DrawRun, GeneratedAtomsFollowTheirParents)
{
    atom("T1", "0.1", "0.2", "0.3", "SI");
    symeq("T1", "T1A", "-X,1/2+Y,1-Z");
    // Without these checks a rejected SYMEQ card would show up below as a puzzling coordinate
    // mismatch.
    ASSERT_EQ(m.fatal_errors, 0);
    ASSERT_EQ(m.generation_count, 1);
    draw_random_coordinates(m);
    const std::vector<float> u = expected_numbers(3);
    // The generated atom is recomputed from its parent's new position and not shifted back into
    // the cell: x of 0.25 gives -0.25.
    EXPECT_EQ(m.atom_xyz[2], (model::Vec3{-u[0], 0.5f + u[1], 1.0f - u[2]}));
}

// With linear restrictions the reader brings the dependent coordinates into line itself
// once the restrictions are ready; the draw only replaces the refined coordinates.
TEST_F(DrawRun, WithRestrictionsOnlyTheRefinedCoordinatesChange)
{
    atom("T1", "0.1", "0.1", "0.3", "SI", "X,X,Z");
    symeq("T1", "T1A", "-X,1/2+Y,1-Z");
    // A copy, not a reference, so it still holds the position from before the draw.
    const model::Vec3 generated = m.atom_xyz[2];
    // Set by hand after the cards are read; the count alone switches the draw to its restricted
    // behaviour.
    m.nlinres = 1;
    draw_random_coordinates(m);
    const std::vector<float> u = expected_numbers(2);
    // y keeps the card's 0.1 although the code X,X,Z ties it to x, and z takes the second number.
    EXPECT_EQ(m.atom_xyz[1], (model::Vec3{u[0], 0.1f, u[1]}));
    EXPECT_EQ(m.atom_xyz[2], generated);
}

}  // namespace
}  // namespace zor::geometry
