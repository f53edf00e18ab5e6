// The shipped space-group file: its records, column by column, and the operations that each
// entry expands to, compared with gemmi's tables for all 230 groups.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <fstream>
#include <iterator>
#include <numeric>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#ifdef ZOR_HAVE_GEMMI
#include <gemmi/symmetry.hpp>
#endif

namespace zor {
namespace {

// An integer field of `width` columns from column `first` (counted from 1), read strictly:
// leading blanks, an optional minus sign and digits, or all blanks for 0. Columns past the
// end of the line are blanks, as for a short record. Anything else is not a number.
std::optional<int> int_field(std::string_view line, int first, int width)
{
    std::string field(static_cast<std::size_t>(width), ' ');
    for (int c = 0; c < width; ++c) {
        std::size_t at = static_cast<std::size_t>(first - 1 + c);
        if (at < line.size())
            field[static_cast<std::size_t>(c)] = line[at];
    }
    std::size_t p = field.find_first_not_of(' ');
    if (p == std::string::npos)
        return 0;
    bool negative = field[p] == '-';
    if (negative)
        ++p;
    if (p == field.size())
        return std::nullopt;
    int value = 0;
    for (; p < field.size(); ++p) {
        if (field[p] < '0' || field[p] > '9')
            return std::nullopt;
        value = value * 10 + (field[p] - '0');
    }
    return negative ? -value : value;
}

TEST(SpaceGroupFieldReader, ReadsRightJustifiedIntegersOnly)
{
    struct Case { const char* line; int first; int width; std::optional<int> value; };
    const Case CASES[] = {
        {"   12", 1, 5, 12},         {"  -1", 1, 4, -1},         {"    ", 1, 4, 0},
        {"12", 3, 2, 0},             {"  1", 2, 5, {}},          {"1 2", 1, 3, {}},
        {"  -", 1, 3, {}},           {" +1", 1, 3, {}},          {" 1\r", 1, 3, {}},
        {"   0 0-1  0", 5, 2, 0},    {"   0 0-1  0", 7, 2, -1},  {"1213", 3, 1, 1},
    };
    for (const Case& c : CASES) {
        SCOPED_TRACE(std::string(c.line) + " from column " + std::to_string(c.first));
        EXPECT_EQ(int_field(c.line, c.first, c.width), c.value);
    }
}

struct Fraction {
    int num = 0;
    int den = 0;
};

struct Operator {
    std::array<std::array<int, 3>, 3> rot{};  // row i: coefficients of x, y, z in coordinate i
    std::array<Fraction, 3> tran{};
    int sequence = 0;
};

struct Entry {
    int number = 0;
    int nsym = 0;
    int centric = 0;
    std::vector<std::array<Fraction, 3>> lattice;  // besides (0, 0, 0)
    std::vector<Operator> ops;
};

// The whole file as entries, or the first fault found (with its line number).
struct SpaceGroupFile {
    std::vector<Entry> entries;
    std::string fault;
};

std::string read_text(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Reads entries the way the program walks the file: a header, then NSYM operator records.
// Beyond what the program reads, it insists on the shape the tool writes (header only as
// long as its digits, operator records of 48 columns with blanks in the unread columns), so
// that a header can never be taken for an operator record or the other way round.
SpaceGroupFile parse(const std::string& text)
{
    SpaceGroupFile file;
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    if (text.empty() || text.back() != '\n') {
        file.fault = "the file is empty or does not end with a line end";
        return file;
    }
    if (text.find('\r') != std::string::npos) {
        file.fault = "the file holds a carriage return";
        return file;
    }
    std::size_t next = 0;  // after a line is taken, its number counted from 1
    auto fail = [&](const std::string& why) {
        file.fault = "line " + std::to_string(next) + ": " + why;
        return file;
    };

    while (next < lines.size()) {
        const std::string& header = lines[next++];
        Entry e;
        std::optional<int> fields[4] = {int_field(header, 1, 5), int_field(header, 6, 3),
                                        int_field(header, 9, 3), int_field(header, 12, 3)};
        for (const auto& f : fields)
            if (!f)
                return fail("header field is not a number: " + header);
        e.number = *fields[0];
        e.nsym = *fields[1];
        e.centric = *fields[2];
        int extra = *fields[3];
        if (e.nsym < 1 || e.nsym > 48)
            return fail("NSYM outside 1 to 48: " + header);
        if (e.centric != 0 && e.centric != 1)
            return fail("centric flag neither 0 nor 1: " + header);
        if (extra < 0 || extra > 3)
            return fail("more than 4 lattice translations or a negative count: " + header);
        if (header.size() != static_cast<std::size_t>(14 + 6 * extra))
            return fail("header not 14 columns plus 6 per translation: " + header);
        for (int l = 0; l < extra; ++l) {
            std::array<Fraction, 3> t;
            for (int c = 0; c < 3; ++c) {
                int column = 15 + 6 * l + 2 * c;
                std::optional<int> num = int_field(header, column, 1);
                std::optional<int> den = int_field(header, column + 1, 1);
                if (!num || !den || header[static_cast<std::size_t>(column - 1)] == ' ' ||
                    header[static_cast<std::size_t>(column)] == ' ')
                    return fail("lattice translation digit missing: " + header);
                t[static_cast<std::size_t>(c)] = {*num, *den};
            }
            e.lattice.push_back(t);
        }

        for (int k = 1; k <= e.nsym; ++k) {
            if (next == lines.size())
                return fail("the file ends inside the entry of group " + std::to_string(e.number));
            const std::string& record = lines[next++];
            if (record.size() != 48 || record[14] != ' ' || record[29] != ' ' || record[44] != ' ')
                return fail("not an operator record: " + record);
            Operator op;
            for (int i = 0; i < 3; ++i) {
                int group = 15 * i + 1;
                std::optional<int> values[5] = {
                    int_field(record, group, 4),     int_field(record, group + 4, 2),
                    int_field(record, group + 6, 2), int_field(record, group + 8, 3),
                    int_field(record, group + 11, 3)};
                for (const auto& v : values)
                    if (!v)
                        return fail("operator field is not a number: " + record);
                auto row = static_cast<std::size_t>(i);
                op.tran[row] = {*values[0], *values[1]};
                op.rot[row] = {*values[2], *values[3], *values[4]};
            }
            std::optional<int> sequence = int_field(record, 46, 3);
            if (!sequence)
                return fail("sequence number is not a number: " + record);
            op.sequence = *sequence;
            e.ops.push_back(op);
        }
        file.entries.push_back(e);
    }
    return file;
}

// The file is read once for all tests; each test starts only when it was read without fault.
class SpaceGroupFileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        static const SpaceGroupFile shipped = parse(read_text(ZOR_DATA_DIR "/space_groups.dat"));
        file = &shipped;
        ASSERT_EQ(file->fault, "");
    }

    const SpaceGroupFile* file = nullptr;
};

TEST_F(SpaceGroupFileTest, HoldsEveryGroupOnceInAscendingOrder)
{
    ASSERT_EQ(file->entries.size(), 230u);
    for (std::size_t g = 0; g < file->entries.size(); ++g)
        EXPECT_EQ(file->entries[g].number, static_cast<int>(g) + 1);
}

TEST_F(SpaceGroupFileTest, OperatorsAreNumberedFromOneWithTheIdentityFirst)
{
    const std::array<std::array<int, 3>, 3> identity{{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};
    for (const Entry& e : file->entries) {
        SCOPED_TRACE("space group " + std::to_string(e.number));
        ASSERT_EQ(static_cast<int>(e.ops.size()), e.nsym);
        EXPECT_EQ(e.ops[0].rot, identity);
        for (const Fraction& t : e.ops[0].tran)
            EXPECT_EQ(t.num, 0);
        for (int k = 1; k <= e.nsym; ++k)
            EXPECT_EQ(e.ops[static_cast<std::size_t>(k - 1)].sequence, k);
    }
}

// The program shows a translation as numerator digit, "/", denominator digit, so both must be
// single digits; components lie in [0, 1) and zero is written with a zero denominator.
TEST_F(SpaceGroupFileTest, TranslationsAreReducedFractionsOfOneDigit)
{
    auto check = [](const Fraction& t) {
        if (t.num == 0) {
            EXPECT_EQ(t.den, 0);
            return;
        }
        EXPECT_GT(t.num, 0);
        EXPECT_LT(t.num, t.den);
        EXPECT_LE(t.den, 9);
        EXPECT_EQ(std::gcd(t.num, t.den), 1) << t.num << "/" << t.den;
    };
    for (const Entry& e : file->entries) {
        SCOPED_TRACE("space group " + std::to_string(e.number));
        for (const auto& l : e.lattice)
            for (const Fraction& t : l)
                check(t);
        for (const Operator& op : e.ops) {
            SCOPED_TRACE("operator " + std::to_string(op.sequence));
            for (const Fraction& t : op.tran)
                check(t);
            for (const auto& row : op.rot)
                for (int r : row)
                    EXPECT_TRUE(r >= -1 && r <= 1) << r;
        }
    }
}

#ifdef ZOR_HAVE_GEMMI

constexpr int DEN = gemmi::Op::DEN;

int in_den(const Fraction& t)
{
    if (t.den == 0)
        return 0;
    EXPECT_EQ(DEN % t.den, 0) << t.num << "/" << t.den;
    return t.num * (DEN / t.den);
}

// Every operator, in pass 1 as read and in pass 2 with rotation and translation negated,
// plus every lattice translation including (0, 0, 0); translations reduced modulo 1. Kept
// in exact fractions of DEN, so that the comparison cannot hinge on rounding.
std::vector<gemmi::Op> expand(const Entry& e)
{
    std::vector<gemmi::Op::Tran> lattice{{0, 0, 0}};
    for (const auto& l : e.lattice)
        lattice.push_back({in_den(l[0]), in_den(l[1]), in_den(l[2])});
    std::vector<gemmi::Op> ops;
    for (const Operator& op : e.ops)
        for (int pass = 1; pass <= e.centric + 1; ++pass) {
            int s = pass == 1 ? 1 : -1;
            for (const gemmi::Op::Tran& l : lattice) {
                gemmi::Op g;
                for (std::size_t i = 0; i < 3; ++i) {
                    for (std::size_t j = 0; j < 3; ++j)
                        g.rot[i][j] = s * op.rot[i][j] * DEN;
                    g.tran[i] = s * in_den(op.tran[i]) + l[i];
                }
                ops.push_back(g.wrap());
            }
        }
    std::sort(ops.begin(), ops.end());
    return ops;
}

std::string triplets(const std::vector<gemmi::Op>& ops)
{
    std::string text;
    for (const gemmi::Op& op : ops)
        text += " " + op.triplet();
    return text;
}

// The standard setting: origin choice 2 where there are two, hexagonal axes for R groups.
TEST_F(SpaceGroupFileTest, ExpandsToExactlyTheOperationsOfTheStandardSetting)
{
    const gemmi::Op inversion{{{{-DEN, 0, 0}, {0, -DEN, 0}, {0, 0, -DEN}}}, {0, 0, 0}};
    for (const Entry& e : file->entries) {
        SCOPED_TRACE("space group " + std::to_string(e.number));
        gemmi::GroupOps group = gemmi::get_spacegroup_reference_setting(e.number).operations();
        std::vector<gemmi::Op> expected = group.all_ops_sorted();
        std::vector<gemmi::Op> got = expand(e);
        // Compared as sorted lists, not sets: an operation made twice means, for instance, an
        // inverse pair listed whole in a centric entry.
        EXPECT_TRUE(got == expected)
            << "file: " << triplets(got) << "\ngemmi:" << triplets(expected);
        // The same operations could come from centring translations listed as operators, or
        // from a whole acentric listing of a centric group; neither is the file's form.
        EXPECT_EQ(e.lattice.size() + 1, group.cen_ops.size());
        bool has_inversion =
            std::find(expected.begin(), expected.end(), inversion) != expected.end();
        EXPECT_EQ(e.centric == 1, has_inversion);
    }
}

#endif

}  // namespace
}  // namespace zor
