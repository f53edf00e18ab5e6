// Record layouts: parsing, writing and reading. Expected output is what gfortran writes for
// the same edit descriptors and values.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "io/layout.hpp"
#include "model/text.hpp"

namespace zor::io {
namespace {

// Checks how a layout text such as "(I3,F8.3)" turns values into records and card columns back
// into values. The parsing tests build a Layout from text alone. The output tests hand OutValues
// to format, or plain arguments to format_records, and compare whole strings, so the blanks count
// too. The input tests pass pointers to targets through read, or the targets themselves through
// read_card, then look at both the ReadResult and the values stored. The wrong use of a good
// layout must throw std::logic_error, while a bad card field is only reported in the result.
constexpr float INF = std::numeric_limits<float>::infinity();
constexpr float NAN_F = std::numeric_limits<float>::quiet_NaN();
constexpr float FLT_TOP = std::numeric_limits<float>::max();
// The smallest subnormal float, 2^-149 or about 1.4E-45. It is the lowest positive value a field
// can be asked to write, and the one that the text 1.0E-45 must round to on input.
constexpr float TINIEST = std::numeric_limits<float>::denorm_min();

// The single record that one value writes through a one-item layout.
std::string written(const char* item, OutValue value)
{
    // The parentheses are part of the layout text: a bare "I3" is among the malformed texts below.
    Layout layout(std::string("(") + item + ")");
    std::vector<std::string> records = format(layout, std::span(&value, 1));
    // An EXPECT and not an ASSERT, because a fatal assertion returns without a value and cannot
    // stand in a function that returns a string. The test for an empty vector below then keeps
    // front() from being called on nothing.
    EXPECT_EQ(records.size(), 1u);
    return records.empty() ? std::string() : records.front();
}

// A card with `fields` placed at their 1-based columns.
std::string card(std::initializer_list<std::pair<int, std::string_view>> fields)
{
    // Starts as 80 blanks, and each text replaces exactly as many characters as it has, so later
    // columns do not move. Column 1 is index 0. A text that runs past column 80 would make the
    // card longer.
    std::string c(80, ' ');
    for (auto [column, text] : fields)
        c.replace(static_cast<std::size_t>(column - 1), text.size(), text);
    return c;
}

// ---------------------------------------------------------------------------------------
// Parsing

TEST(LayoutText, AcceptsTheDescriptorsInUse)
{
    const char* texts[] = {
        "(/,/,' *** ERROR ON ',A6,' CARD NO',I3,': UNKNOWN ATOM LABEL ',A6)",
        "(TR7,A6,3F8.5,TR2,A3,TR1,30A1,F6.1)",
        "(TR7,I3,14I2,TR2,5I2)",
        "(TR10,3F5.2,I5,4E10.4)",
        "(3(I4,2I2,2I3,TR1),I3)",
        "(' CARD IMAGE: ',13A6,A2)",
        "('c',6F10.4,/,'z',/,'z')",
        "(I2,'-',A3,'-',I2.2)",
        "(/,/,'***',' ERROR ON TETCON CARD NO',I3,': UNKNOWN LABE ,',A6,/,TR5,"
        "'CARD IMAGE: ',9(A6,TR1))",
        "(A)",
        "()",
        "( TR1 , 2 ( A6 , TR4 ) , F10.4 )",  // blanks between items
        "(I3//'z')",                        // no comma is needed next to a "/"
        "(I3,2/,'z')",
        "(2(I2,3(A1,F5.0)))",
        "('It''s')",
        "(F6.0,E10.1,I5.0,I5.5)",
    };
    for (const char* text : texts) {
        // Failures inside the loop all carry the same source line, so the trace is what tells
        // which text was at fault.
        SCOPED_TRACE(text);
        EXPECT_NO_THROW(Layout{text});
    }
}

// Construction alone must report the error; nothing is written or read with these layouts. Several
// texts are near neighbours of accepted ones: (I3.4) asks for more digits than its width where
// I5.5 fits, (E10.0) has no digits where F6.0 is allowed, and (I3 I3) lacks the comma that only a
// "/" makes needless.
TEST(LayoutText, MalformedTextThrows)
{
    // A repeat count may stand before a data item, a group or a "/", but not before a skip or a
    // literal, and it may be neither zero nor huge. Other positioning items such as T5 and 3X,
    // double quotes and small letters are refused.
    const char* texts[] = {
        "",          "I3",        "(I3",        "(I3))",       "(I3)x",      "(I3,)",
        "(,I3)",     "(I3,,I3)",  "(I3 I3)",    "(I3'x')",     "('x'I3)",    "(I3,2)",
        "(TR0,I3)",  "(TR,I3)",   "(2TR2,I3)",  "(T5,I3)",     "(3X,I3)",    "(0I3)",
        "(0/,I3)",   "(A0)",      "(I)",        "(I0)",        "(I.2)",      "(I3.)",
        "(I3.4)",    "(F8)",      "(F8.)",      "(F0.2)",      "(F8.3.2)",   "(E10)",
        "(E10.0)",   "(2'x',I3)", "(2(I3)",     "(I3,'x)",     "(\"x\",I3)", "(i3)",
        "(I3,-2)",   "(99999999I3)",
    };
    for (const char* text : texts) {
        SCOPED_TRACE(text);
        EXPECT_THROW(Layout{text}, std::invalid_argument);
    }
}

// ---------------------------------------------------------------------------------------
// Output fields

TEST(OutputField, RealsRoundFromTheExactBinaryValue)
{
    // The expected text includes the leading blanks, so each case fixes the width and the position
    // of the number as well as its digits.
    struct Case { const char* item; float value; const char* text; };
    // Worked cases: -1.5 in E10.4 would be -0.1500E+01, eleven columns, so the zero is dropped and
    // -.1500E+01 fills the ten; E9.4 has no room even then and gives asterisks. In E12.3, 0.99995
    // rounds up to 1.000, which must be shifted to 0.100 with the exponent raised to +01. 16777217
    // is 2^24 + 1, which a float cannot hold, so the value that reaches the field is already
    // 16777216.
    const Case CASES[] = {
        // the optional leading zero goes first when the field is narrow
        {"F5.4", 0.5f, ".5000"},
        {"F6.4", 0.5f, "0.5000"},
        {"F3.2", 0.0f, ".00"},
        // a negative value that rounds to zero keeps its sign, and -0.0 too
        {"F7.4", -0.00001f, "-0.0000"},
        {"F6.4", -0.00001f, "-.0000"},
        {"F5.4", -0.00001f, "*****"},
        {"F4.2", -0.001f, "-.00"},
        {"F3.2", -0.001f, "***"},
        {"F8.3", -0.0f, "  -0.000"},
        {"F8.3", 1.0e-40f, "   0.000"},
        // 0.0025f lies below 0.0025, 0.0005f and 0.0015f above their decimal values
        {"F8.3", 0.0005f, "   0.001"},
        {"F8.3", 0.0015f, "   0.002"},
        {"F8.3", 0.0025f, "   0.002"},
        // exact ties go to the even digit
        {"F5.2", 0.125f, " 0.12"},
        {"F5.2", 0.375f, " 0.38"},
        {"F3.0", 2.5f, " 2."},
        {"F3.0", 3.5f, " 4."},
        // with no decimals the point is written and the zero stays
        {"F4.0", 0.0f, "  0."},
        {"F1.0", 0.4f, "*"},
        {"F4.0", -0.4f, " -0."},
        {"F2.0", -0.4f, "**"},
        // too wide for the field, also after rounding up
        {"F8.3", 123456.0f, "********"},
        {"F8.3", 12345.0f, "********"},
        {"F8.3", 9999.9996f, "********"},
        {"F8.3", -123.5f, "-123.500"},
        {"F8.3", -1234.5f, "********"},
        {"F10.1", 0.1e9f, "**********"},
        {"F10.5", 0.999999f, "   1.00000"},
        // every digit of the float is exact
        {"F10.1", 16777217.0f, "16777216.0"},
        {"F12.10", 0.1f, "0.1000000015"},
        {"F50.3", FLT_TOP, "       340282346638528859811704183484516925440.000"},
        // cell and coordinate values
        {"F10.4", 5.4321f, "    5.4321"},
        {"F10.4", 109.47f, "  109.4700"},
        {"F10.5", 90.0f, "  90.00000"},
        {"F10.5", 0.12345f, "   0.12345"},
        {"F10.5", 1.0f / 3, "   0.33333"},
        {"F10.6", 2.0f / 3, "  0.666667"},
        {"F10.5", -0.25f, "  -0.25000"},
        {"F10.6", 12.3456789f, " 12.345679"},
        // exponent form: 0.ddd, the zero dropped before the field overflows
        {"E11.4", 1.5f, " 0.1500E+01"},
        {"E10.4", -1.5f, "-.1500E+01"},
        {"E9.4", 1.5f, ".1500E+01"},
        {"E9.4", -1.5f, "*********"},
        {"E8.4", 1.5f, "********"},
        {"E3.1", 1.5f, "***"},
        {"E10.4", 0.0f, "0.0000E+00"},
        {"E10.4", -0.0f, "-.0000E+00"},
        {"E7.1", 0.0f, "0.0E+00"},
        {"E6.1", 0.0f, ".0E+00"},
        {"E6.1", -0.0f, "******"},
        {"E6.1", 1.5f, ".2E+01"},
        {"E7.1", -1.5f, "-.2E+01"},
        {"E12.1", 0.25f, "     0.2E+00"},
        {"E12.1", 0.75f, "     0.8E+00"},
        {"E12.3", 0.12345f, "   0.123E+00"},
        {"E12.3", 0.99995f, "   0.100E+01"},
        {"E10.3", 9.9951f, " 0.100E+02"},
        {"E12.3", 1.0e-4f, "   0.100E-03"},
        {"E10.4", 100.0f, "0.1000E+03"},
        {"E10.4", 1.0e-10f, "0.1000E-09"},
        {"E12.3", 1.0e10f, "   0.100E+11"},
        {"E10.4", 1.0e-40f, "0.1000E-39"},
        {"E12.3", TINIEST, "   0.140E-44"},
        {"E12.3", FLT_TOP, "   0.340E+39"},
        {"E12.3", -FLT_TOP, "  -0.340E+39"},
        // values without digits
        {"F2.1", INF, "**"},
        {"F8.1", INF, "********"},
        {"F9.1", -INF, "*********"},
        {"F3.1", NAN_F, "***"},
        {"F9.1", -NAN_F, "*********"},
        {"E12.3", INF, "************"},
        {"E11.4", -INF, "***********"},
        {"E5.1", NAN_F, "*****"},
    };
    for (const Case& c : CASES) {
        SCOPED_TRACE(std::string(c.item) + " of " + std::to_string(c.value));
        EXPECT_EQ(written(c.item, c.value), c.text);
    }
}

TEST(OutputField, IntegersRightJustified)
{
    struct Case { const char* item; int value; const char* text; };
    // The number after the point is the least count of digits, and the sign comes on top of it. So
    // -5 in I4.2 is -05 with one blank before it, while I3.3 needs four columns for -005 and
    // overflows. With I4.0 a zero has no digits at all and leaves the field blank. The lowest int
    // is spelled -2147483647 - 1 because 2147483648 does not fit an int before the minus is
    // applied.
    const Case CASES[] = {
        {"I4", -123, "-123"},
        {"I4", 12345, "****"},
        {"I4", -1234, "****"},
        {"I1", 0, "0"},
        {"I1", 7, "7"},
        {"I10", 2147483647, "2147483647"},
        {"I11", -2147483647 - 1, "-2147483648"},
        {"I10", -2147483647 - 1, "**********"},
        {"I2.2", 5, "05"},
        {"I3.3", 5, "005"},
        {"I4.2", -5, " -05"},
        {"I3.3", -5, "***"},
        {"I4.1", 0, "   0"},
        {"I4.0", 0, "    "},
        {"I4.0", 3, "   3"},
    };
    for (const Case& c : CASES) {
        SCOPED_TRACE(std::string(c.item) + " of " + std::to_string(c.value));
        EXPECT_EQ(written(c.item, c.value), c.text);
    }
}

TEST(OutputField, TextPaddedOnTheLeftOrCut)
{
    struct Case { const char* item; const char* value; const char* text; };
    // A field wider than the text puts the blanks in front, so A8 gives five blanks and abc; a
    // narrower one keeps the first characters. A without a width takes the length of the value,
    // trailing blanks included, and writes nothing for an empty text.
    const Case CASES[] = {
        {"A3", "abcdef", "abc"},
        {"A8", "abc", "     abc"},
        {"A3", "abc", "abc"},
        {"A2", "", "  "},
        {"A", "abc ", "abc "},
        {"A", "", ""},
    };
    for (const Case& c : CASES) {
        SCOPED_TRACE(std::string(c.item) + " of '" + c.value + "'");
        EXPECT_EQ(written(c.item, std::string_view(c.value)), c.text);
    }
}

// Kinds are not converted: the int 1 in F5.1 throws instead of being written as 1.0. Callers must
// hand over a value of the kind that the item names.
TEST(OutputField, ValueOfTheWrongKindIsAProgrammingError)
{
    struct Case { const char* item; OutValue value; };
    const Case CASES[] = {
        {"I3", 1.0f}, {"I3", std::string_view("1")}, {"F5.1", 1}, {"E10.3", 1},
        {"F5.1", std::string_view("1")}, {"A3", 1}, {"A", 1.0f},
    };
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.item);
        // Built outside the check on purpose: std::invalid_argument, which a malformed layout
        // throws, is itself a std::logic_error, so a parse error inside EXPECT_THROW would pass
        // for the error wanted here.
        Layout layout(std::string("(") + c.item + ")");
        EXPECT_THROW(format(layout, std::span(&c.value, 1)), std::logic_error);
    }
}

// ---------------------------------------------------------------------------------------
// Records

TEST(OutputRecords, ItemsValuesAndReversion)
{
    using Records = std::vector<std::string>;
    // The records are compared as a whole vector, so a missing or extra empty record fails just as
    // a wrong character does.
    struct Case { const char* layout; std::vector<OutValue> values; Records records; };
    // Trace of (I3,2(I2,I4),I5) with 12 values: the first record takes 1 to 6. Values remain at
    // the closing parenthesis, so a new record starts at 2(I2,I4), takes 7 to 10, and I5 takes 11;
    // the third starts there again and takes 12. In (I3,(I2,(I4))) the return is to the outer
    // group (I2,(I4)), not to the innermost. With (I3,/) and two values, the "/" opens an empty
    // record and the return opens another, which makes four records.
    const Case CASES[] = {
        // messages
        {"(/,/,' *** ERROR ON ',A6,' CARD NO',I3,': UNKNOWN ATOM LABEL ',A6)",
         {"SYMEQ ", 12, "O9    "},
         {"", "", " *** ERROR ON SYMEQ  CARD NO 12: UNKNOWN ATOM LABEL O9    "}},
        {"(/,/,'*** ERROR: DETERMINANT OF SYMEQ CARD',I3,' IS',F8.3)",
         {4, -0.9996f},
         {"", "", "*** ERROR: DETERMINANT OF SYMEQ CARD  4 IS  -1.000"}},
        {"(I2,'-',A3,'-',I2.2)", {5, "MAR", 7}, {" 5-MAR-07"}},
        {"('It''s',A5)", {"ab"}, {"It's   ab"}},
        {"(TR2,2(A6,TR4),F10.4,A2)", {"SI1   ", "O1    ", 1.6123f, " *"},
         {"  SI1       O1            1.6123 *"}},
        // no data items: every literal is written
        {"(/,/,'***',' ERROR: THERE ARE NO ATOM CARDS')", {},
         {"", "", "*** ERROR: THERE ARE NO ATOM CARDS"}},
        {"('a',/,'b')", {}, {"a", "b"}},
        {"(/)", {}, {"", ""}},
        {"()", {}, {""}},
        // after the last value: literals, skips and "/" up to the next data item
        {"('c',6F10.4,/,'z',/,'z')", {}, {"c"}},
        {"(I3,'x',I3,'y',/,'z')", {1}, {"  1x"}},
        {"(I3,'x',I3,'y',/,'z')", {1, 2}, {"  1x  2y", "z"}},
        {"(2(I2,'a'),'b')", {1, 2, 3}, {" 1a 2ab", " 3a"}},
        {"(I2,3('<',I2,'>'))", {1, 2}, {" 1< 2><"}},
        {"(I2,'y',2/,'z')", {1}, {" 1y", "", "z"}},
        {"(I2//'z')", {1}, {" 1", "", "z"}},
        {"(I3)", {}, {""}},
        // a skip shows only when something is written after it
        {"('x',TR3,I2,TR4)", {1}, {"x    1"}},
        {"(/,/,'***',' ERROR ON TETCON CARD NO',I3,': UNKNOWN LABE ,',A6,/,TR5,"
         "'CARD IMAGE: ',9(A6,TR1))",
         {3, "SI9", "SI1", "O1", "O2"},
         {"", "", "*** ERROR ON TETCON CARD NO  3: UNKNOWN LABE ,   SI9",
          "     CARD IMAGE:    SI1     O1     O2"}},
        // reversion: a new record from the last top-level group, with its repeat count
        {"(I3,2(I2,I4),I5)", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12},
         {"  1 2   3 4   5    6", " 7   8 9  10   11", "12"}},
        {"(I3,(I2,(I4)))", {1, 2, 3, 4, 5, 6, 7}, {"  1 2   3", " 4   5", " 6   7"}},
        {"(I2,2(I1,2('<',I1,'>')))", {1, 2, 3, 4, 5, 6, 7, 8, 9},
         {" 12<3><4>5<6><7>", "8<9><"}},
        {"(3(I4,2I2,2I3,TR1),I3)",
         {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16},
         {"   1 2 3  4  5    6 7 8  9 10   111213 14 15  16"}},
        {"(3(I4,2I2,2I3,TR1),I3)",
         {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21},
         {"   1 2 3  4  5    6 7 8  9 10   111213 14 15  16", "  171819 20 21"}},
        {"(I3,2(I2),'x',I4)", {1, 2, 3, 4, 5, 6, 7, 8}, {"  1 2 3x   4", " 5 6x   7", " 8"}},
        // with no inner group the whole layout is used again
        {"(3I2)", {1, 2, 3, 4, 5, 6, 7}, {" 1 2 3", " 4 5 6", " 7"}},
        {"(I3,/)", {1, 2}, {"  1", "", "  2", ""}},
        {"('c',6F10.4,/,'z',/,'z')",
         {1.0f / 3, 2.0f / 3, 3.0f / 3, 4.0f / 3, 5.0f / 3, 6.0f / 3, 7.0f / 3, 8.0f / 3},
         {"c    0.3333    0.6667    1.0000    1.3333    1.6667    2.0000", "z", "z",
          "c    2.3333    2.6667"}},
    };
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.layout);
        EXPECT_EQ(format(Layout(c.layout), c.values), c.records);
    }
}

TEST(OutputRecords, ValuesNoItemCanTakeAreAProgrammingError)
{
    struct Case { const char* layout; std::vector<OutValue> values; };
    // Without a data item to take it, a leftover value could never be used up, however often the
    // layout was repeated. In the last case I3 takes the 1, and the return for the 2 goes to ('x')
    // alone.
    const Case CASES[] = {
        {"('x')", {1}},
        {"()", {1}},
        {"(I3,('x'))", {1, 2}},  // the group used again holds no data item
    };
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.layout);
        EXPECT_THROW(format(Layout(c.layout), c.values), std::logic_error);
    }
}

// A layout of the program is parsed by whichever thread uses it first; threads that come
// together all write by the one parse.
TEST(OutputRecords, ThreadsShareTheFirstParseOfALayout)
{
    // Only the first use of a layout can meet the unparsed state, so one round gives the threads a
    // single chance to collide. Twenty rounds give twenty.
    for (int round = 0; round < 20; ++round) {
        // Must be made anew inside the loop: a layout kept from an earlier round would already be
        // parsed. The '/' in quotes is a literal character and does not end the record.
        const Layout row{"(TR1,A6,3F10.5,2(I4,'/'))"};
        // Sized before any thread starts and not resized afterwards, so the references the threads
        // hold stay valid. Each thread writes its own element, which needs no lock.
        std::vector<std::vector<std::string>> records(8);
        std::vector<std::thread> threads;
        for (auto& r : records)
            threads.emplace_back(
                [&row, &r] { r = format_records(row, "O1", 0.5f, 0.25f, 1.0f / 3, 7, 8); });
        // Joining comes before the comparison because it makes the threads' writes visible here.
        // It must also come before the vector of threads is destroyed, since destroying a joinable
        // thread ends the program.
        for (std::thread& t : threads)
            t.join();
        for (const auto& r : records)
            EXPECT_EQ(r, (std::vector<std::string>{"     O1   0.50000   0.25000   0.33333   7/   8/"}));
    }
}

TEST(OutputRecords, FormatRecordsTakesRangesAndTexts)
{
    // The 13 words fill 13A6 one by one and ZZ falls to the A2, so a range counts as that many
    // separate values and not as one.
    const Layout card_image{"(' CARD IMAGE: ',13A6,A2)"};
    std::array<std::string, 13> words;
    for (std::size_t i = 0; i < words.size(); ++i)
        words[i] = "W" + std::to_string(i + 1);
    EXPECT_EQ(format_records(card_image, words, "ZZ"),
              std::vector<std::string>{" CARD IMAGE:     W1    W2    W3    W4    W5    W6    W7"
                                       "    W8    W9   W10   W11   W12   W13ZZ"});

    const Layout natom{"('NATOM ',TR1,A6,3F8.5)"};
    // A label reaches A6 already padded to six characters, so SI1 stands at the left of its field.
    // The plain text O1 in the test above is shorter than its field and is pushed to the right.
    model::Label label("SI1");
    std::array<float, 3> xyz{0.125f, -0.5f, 1.0f / 3};
    // -0.50000 fills all eight columns of F8.5, which is why no blank separates it from the number
    // before it.
    EXPECT_EQ(format_records(natom, label, xyz),
              std::vector<std::string>{"NATOM  SI1    0.12500-0.50000 0.33333"});
}

// ---------------------------------------------------------------------------------------
// Input fields

TEST(InputField, Reals)
{
    struct Case { const char* item; const char* field; float value; bool ok; };
    // Implied decimals are applied before the exponent: 12345E2 in F10.4 is 1.2345 times 100, or
    // 123.45, and 1-5 is 0.0001 times 10^-5, or 1.0E-9. Blanks vanish inside exponents too, so
    // 1.0E4 5 is read as 1.0E45 and is too large. The long F30.0 text lies just above the midpoint
    // of two floats; going through a double would round it onto the midpoint and then down to 1.0,
    // so the conversion must go straight to float.
    const Case CASES[] = {
        // blanks are ignored anywhere; an empty field is zero
        {"F5.2", "", 0.0f, true},
        {"F5.2", "     ", 0.0f, true},
        {"F10.4", " - 1 . 5", -1.5f, true},
        // without a point the last d digits are the decimals
        {"F10.4", "12345", 1.2345f, true},
        {"F5.2", "5", 0.05f, true},
        {"F5.2", "    5", 0.05f, true},
        {"F5.2", "1 2 3", 1.23f, true},
        {"F5.0", "12345", 12345.0f, true},
        {"F10.4", "-0", 0.0f, true},
        {"F10.4", "12345E2", 123.45f, true},
        {"F10.4", "12345-2", 0.012345f, true},
        {"F10.4", "1 e 2", 0.01f, true},
        // a point is used as punched
        {"F10.4", "0.1", 0.1f, true},
        {"F5.2", "1.", 1.0f, true},
        {"F5.2", ".5", 0.5f, true},
        {"F8.5", "123.4", 123.4f, true},
        // exponent forms
        {"F10.4", "1.0E-4", 1.0e-4f, true},
        {"F10.4", "1.0D-4", 1.0e-4f, true},
        {"F10.4", "1.0Q-4", 1.0e-4f, true},
        {"F10.4", "1.0e-4", 1.0e-4f, true},
        {"F10.4", "1.0d-4", 1.0e-4f, true},
        {"F10.4", "1.0E+4", 1.0e4f, true},
        {"F10.4", "1.0-4", 1.0e-4f, true},
        {"F10.4", "1.0+4", 1.0e4f, true},
        {"F10.4", "1.E4", 1.0e4f, true},
        {"F10.4", "1.0E 4", 1.0e4f, true},
        {"F10.4", "1-5", 1.0e-9f, true},
        {"E10.4", "0.1234E+02", 12.34f, true},
        {"E10.4", "1234", 0.1234f, true},
        // a lone sign or point reads as an empty field
        {"F10.4", "-", 0.0f, true},
        {"F10.4", "+", 0.0f, true},
        {"F10.4", ".", 0.0f, true},
        // the nearest float to the decimal text: 1 + 2^-24 and a little is above the tie
        {"F30.0", "1.0000000596046447753906251", 1.00000012f, true},
        {"F10.4", "1.00000006", 1.00000012f, true},
        {"F10.4", "1.0E-45", TINIEST, true},
        {"F10.4", "1.0E-50", 0.0f, true},
        {"F10.4", "0.0E9999", 0.0f, true},
        // not a number
        {"F10.4", "1.2.3", 0.0f, false},
        {"F10.4", "1.2X", 0.0f, false},
        {"F10.4", "1.5-", 0.0f, false},
        {"F10.4", "1.0E", 0.0f, false},
        {"F10.4", "1e", 0.0f, false},
        {"F10.4", "1.0E+", 0.0f, false},
        {"F10.4", "1.0E+-4", 0.0f, false},
        {"F10.4", "1.0EE4", 0.0f, false},
        {"F10.4", "1.0E4.", 0.0f, false},
        {"F10.4", "1,5", 0.0f, false},
        {"F10.4", "--1", 0.0f, false},
        {"F10.4", "+-1", 0.0f, false},
        {"F10.4", "E4", 0.0f, false},
        {"F10.4", ".E4", 0.0f, false},
        {"F10.4", "1\t5", 0.0f, false},
        {"F10.4", "\t", 0.0f, false},
        {"F10.4", "INF", 0.0f, false},
        {"F10.4", "NaN", 0.0f, false},
        // too large for a float
        {"F10.4", "1.0E50", 0.0f, false},
        {"F20.4", "3.4028236E38", 0.0f, false},
        {"F10.4", "1.0E4 5", 0.0f, false},
    };
    for (const Case& c : CASES) {
        SCOPED_TRACE(std::string(c.item) + " of '" + c.field + "'");
        // A start value that no case expects shows that the target is written every time, also for
        // a bad field, which must leave 0 and not the old content.
        float x = -99.0f;
        ReadResult r = read_card(c.field, Layout(std::string("(") + c.item + ")"), x);
        EXPECT_EQ(r.ok(), c.ok);
        // The field begins in column 1, so a bad one is reported as 1. Columns count from 1, which
        // leaves 0 free to mean that no field was bad.
        EXPECT_EQ(r.bad_column, c.ok ? 0 : 1);
        // An exact comparison, so a result one float away from the nearest fails. The sign of a
        // zero is not told apart, since -0.0 equals 0.0.
        EXPECT_EQ(x, c.value);
    }
}

TEST(InputField, Integers)
{
    struct Case { const char* item; const char* field; int value; bool ok; };
    // Stricter than the real fields in one point: a lone sign is an error here but reads as zero
    // there. Both ends of the int range are accepted and the next value beyond each is refused
    // with 0, not wrapped round or clamped.
    const Case CASES[] = {
        {"I5", "12345", 12345, true},
        {"I5", "  1 2", 12, true},
        {"I5", "- 12", -12, true},
        {"I5", "+0", 0, true},
        {"I5", "", 0, true},
        {"I5", "     ", 0, true},
        {"I3", "12345", 123, true},  // only the field's columns count
        {"I12", "2147483647", 2147483647, true},
        {"I12", "-2147483648", -2147483647 - 1, true},
        {"I12", "2147483648", 0, false},
        {"I12", "-2147483649", 0, false},
        {"I20", "99999999999999999999", 0, false},
        {"I5", "-", 0, false},
        {"I5", "+", 0, false},
        {"I5", "1-2", 0, false},
        {"I5", "12-", 0, false},
        {"I5", "--1", 0, false},
        {"I5", "1.0", 0, false},
        {"I5", "1E2", 0, false},
        {"I5", "a", 0, false},
        {"I5", "1\t5", 0, false},
    };
    for (const Case& c : CASES) {
        SCOPED_TRACE(std::string(c.item) + " of '" + c.field + "'");
        int n = -99;
        ReadResult r = read_card(c.field, Layout(std::string("(") + c.item + ")"), n);
        EXPECT_EQ(r.bad_column, c.ok ? 0 : 1);
        EXPECT_EQ(n, c.value);
    }
}

// ---------------------------------------------------------------------------------------
// Cards

TEST(ReadCard, AtomCardWithTextFieldsAndImpliedDecimals)
{
    const Layout atom_card{"(TR7,A6,3F8.5,TR2,A3,TR1,30A1,F6.1)"};
    // The layout puts the label in columns 8-13, the three reals from 14, 22 and 30, the type in
    // 40-42, thirty single characters in 44-73 and the last real in 74-79. The 25 has no point, so
    // F8.5 makes it 0.00025, while the numbers with a point keep their value.
    std::string c = card({{1, "ATOM"}, {8, "SI1"}, {14, "  .12345"}, {22, "   25"},
                          {30, "-1.5E-1"}, {40, "SI"}, {44, "X,\tY,1/2"}, {74, "  12.5"}});
    std::string label, type;
    float x = 0, y = 0, z = 0, b = 0;
    std::array<std::string, 30> code;
    // Targets are matched to the data items by position, skips not counted. The order here must
    // follow the layout, so b can be added only after the thirty one-character strings.
    std::vector<InTarget> targets{&label, &x, &y, &z, &type};
    for (std::string& s : code)
        targets.push_back(&s);
    targets.push_back(&b);

    ReadResult r = read(c, atom_card, targets);
    EXPECT_TRUE(r.ok());
    // A string target receives the full width of its field, trailing blanks included.
    EXPECT_EQ(label, "SI1   ");
    EXPECT_EQ(x, 0.12345f);
    EXPECT_EQ(y, 0.00025f);
    EXPECT_EQ(z, -0.15f);
    EXPECT_EQ(type, "SI ");
    std::string joined;
    for (const std::string& s : code)
        joined += s;
    EXPECT_EQ(joined, "X,\tY,1/2                      ");  // a tab is one character
    EXPECT_EQ(b, 12.5f);
}

TEST(ReadCard, IntoTextAndAShortCard)
{
    const Layout cell_card{"(TR7,A4,TR9,6F10.4)"};
    model::Text<4> indicator;
    // Starts at -1 so that a zero found afterwards must have come from the read and not from the
    // initial value.
    float a = -1, bb = -1, cc = -1, alpha = -1, beta = -1, gamma = -1;
    // TRIC ends in column 11 and nine blanks lead up to column 21, where the first F10.4 begins.
    // The card stops after column 33, inside the second number; the columns beyond its end count
    // as blanks, so the other four become zero.
    std::string short_card = "CELL   TRIC" + std::string(9, ' ') + "5.4321    9.1";
    ReadResult r = read_card(short_card, cell_card, indicator, a, bb, cc, alpha, beta, gamma);
    EXPECT_TRUE(r.ok());
    EXPECT_EQ(indicator.view(), "TRIC");
    EXPECT_EQ(a, 5.4321f);
    EXPECT_EQ(bb, 9.1f);
    EXPECT_EQ(cc, 0.0f);
    EXPECT_EQ(gamma, 0.0f);

    model::Label label;
    // The field begins in column 8 and the card has only five columns, so the whole field lies
    // past the end. That gives a blank label and no error.
    r = read_card("NATOM", Layout("(TR7,A6)"), label);
    EXPECT_TRUE(r.ok());
    EXPECT_TRUE(label.is_blank());
}

TEST(ReadCard, FirstBadFieldIsReportedAndTheOthersRead)
{
    const Layout factor_card{"(TR10,3F5.2,I5,4E10.4)"};
    // The fields begin in columns 11, 16, 21, 26, 31, 41, 51 and 61. Two are bad: 1.2X in column
    // 16, and 3.0 in column 26, where the layout wants an integer. Nothing is placed from column
    // 61 on, so the last one is blank and reads as zero.
    std::string c = card({{11, "  150"}, {16, " 1.2X"}, {21, "   .5"}, {26, "  3.0"},
                          {31, "1.0E-4"}, {41, "12345"}, {51, "1.0-4"}});
    float f1 = -1, f2 = -1, f3 = -1, e1 = -1, e2 = -1, e3 = -1, e4 = -1;
    int n = -1;
    ReadResult r = read_card(c, factor_card, f1, f2, f3, n, e1, e2, e3, e4);
    // The number is the first column of the field, not the place of the X inside it.
    EXPECT_EQ(r.bad_column, 16);
    EXPECT_EQ(f1, 1.5f);
    EXPECT_EQ(f2, 0.0f);
    EXPECT_EQ(f3, 0.5f);
    EXPECT_EQ(n, 0);  // bad as well, but the first one is reported
    EXPECT_EQ(e1, 1.0e-4f);
    EXPECT_EQ(e2, 1.2345f);
    EXPECT_EQ(e3, 1.0e-4f);
    EXPECT_EQ(e4, 0.0f);
}

TEST(ReadCard, RepeatedGroupsAndFewerTargetsThanFields)
{
    const Layout control_card{"(TR7,I3,14I2,TR2,5I2)"};
    // I3 takes columns 8-10 and 14I2 takes 11-38, so the 8 in column 37 belongs to the last of the
    // fourteen, v[14]. TR2 passes over 39-40, and 5I2 starts at 41 with -7 and 6.
    std::string c = card({{8, "  1"}, {11, " 2 3-4"}, {37, " 8"}, {39, " 9"}, {41, "-7 6"}});
    std::array<int, 20> v{};
    std::vector<InTarget> targets;
    for (int& x : v)
        targets.push_back(&x);
    EXPECT_TRUE(read(c, control_card, targets).ok());
    EXPECT_EQ(v[0], 1);
    EXPECT_EQ(v[1], 2);
    EXPECT_EQ(v[2], 3);
    EXPECT_EQ(v[3], -4);
    EXPECT_EQ(v[14], 8);  // the 9 stands in the skipped columns
    EXPECT_EQ(v[15], -7);
    EXPECT_EQ(v[16], 6);
    EXPECT_EQ(v[19], 0);

    const Layout operator_record{"(3(I4,2I2,2I3,TR1),I3)"};
    int a = 0, b = 0, d = 0, e = 0, f = 0, g = 0;
    // Six targets for a layout with sixteen fields: reading ends with the last target, and the
    // fields left over are no error. The first group covers columns 1-14, TR1 passes over 15, and
    // the second group's I4 reads the 2 from 16-19.
    EXPECT_TRUE(read_card("   1 0-1  1 12    2", operator_record, a, b, d, e, f, g).ok());
    EXPECT_EQ(a, 1);
    EXPECT_EQ(b, 0);
    EXPECT_EQ(d, -1);
    EXPECT_EQ(e, 1);
    EXPECT_EQ(f, 12);
    EXPECT_EQ(g, 2);  // the second group begins after the skipped column

    std::string whole;
    // Without a width, A takes everything from its column to the end of the card, inner blanks
    // included.
    EXPECT_TRUE(read_card("ab c", Layout("(TR1,A)"), whole).ok());
    EXPECT_EQ(whole, "b c");
}

TEST(ReadCard, LayoutsThatCannotBeReadAreAProgrammingError)
{
    int n = 0;
    float x = 0;
    std::string s;
    EXPECT_THROW(read_card("1", Layout("('x',I3)"), n), std::logic_error);
    // Literals and "/" are refused anywhere in a layout used for reading, even after the item that
    // serves the last target.
    EXPECT_THROW(read_card("1", Layout("(I3,/)"), n), std::logic_error);
    EXPECT_THROW(read_card("1", Layout("(I3,'x')"), n), std::logic_error);
    // Too many targets is an error because reading does not go back to the start of the layout for
    // a further card, as writing does for a further record.
    EXPECT_THROW(read_card("1 2", Layout("(2I3)"), n, n, n), std::logic_error);
    EXPECT_THROW(read_card("1", Layout("(F5.1)"), n), std::logic_error);
    EXPECT_THROW(read_card("1", Layout("(I3)"), x), std::logic_error);
    EXPECT_THROW(read_card("1", Layout("(E10.3)"), s), std::logic_error);
    EXPECT_THROW(read_card("1", Layout("(A3)"), x), std::logic_error);
}

}  // namespace
}  // namespace zor::io
