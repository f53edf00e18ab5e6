// F and E fields against the library conversion: the digits made in integers must be those
// that std::to_chars makes of the float's exact value, in every field the layouts use.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "io/output_fields.hpp"

namespace zor::io {
namespace {

struct Descriptor {
    char kind;  // 'F' or 'E'
    int w;
    int d;
};

// Every F and E descriptor of the program's layouts, narrow fields that drop the zero or
// overflow, and fields with more digits than the integer rounding takes.
constexpr Descriptor IN_USE[] = {
    {'F', 10, 5}, {'F', 10, 4}, {'F', 8, 5},  {'F', 11, 4}, {'F', 9, 4},  {'F', 6, 1},
    {'F', 13, 8}, {'F', 5, 2},  {'F', 8, 1},  {'F', 4, 1},  {'F', 12, 4}, {'F', 10, 3},
    {'F', 10, 2}, {'F', 8, 3},  {'F', 11, 5}, {'F', 7, 4},  {'F', 18, 7}, {'F', 18, 5},
    {'F', 15, 4}, {'F', 14, 2}, {'F', 13, 2}, {'F', 12, 5}, {'F', 11, 3}, {'F', 10, 6},
    {'F', 8, 4},  {'F', 5, 0},  {'F', 4, 0},  {'F', 16, 5}, {'F', 14, 4}, {'F', 10, 1},
    {'E', 10, 4}, {'E', 12, 4}, {'E', 11, 4}, {'E', 12, 3},
};
constexpr Descriptor EDGES[] = {
    {'F', 2, 0},  {'F', 3, 2},  {'F', 12, 9},  {'F', 50, 9}, {'F', 24, 10}, {'F', 60, 12},
    {'E', 6, 1},  {'E', 7, 1},  {'E', 9, 4},   {'E', 20, 9}, {'E', 30, 12}, {'E', 15, 9},
};

// The field as the library conversion gives it: the body of std::to_chars, then the sign,
// the optional zero and the asterisks by the rules of the field.
std::string library_field(const Descriptor& f, float x)
{
    const auto width = static_cast<std::size_t>(f.w);
    if (!std::isfinite(x))
        return std::string(width, '*');
    std::array<char, 200> buf{};
    std::string body;
    bool zero_optional = true;
    if (f.kind == 'F') {
        char* end = std::to_chars(buf.data(), buf.data() + buf.size(), std::fabs(double{x}),
                                  std::chars_format::fixed, f.d)
                        .ptr;
        body.assign(buf.data(), end);
        if (f.d == 0)
            body += '.';
        zero_optional = f.d > 0 && body[0] == '0';
    } else {
        std::string digits(static_cast<std::size_t>(f.d), '0');
        int exponent = 0;
        if (x != 0) {
            char* end = std::to_chars(buf.data(), buf.data() + buf.size(), std::fabs(double{x}),
                                      std::chars_format::scientific, f.d - 1)
                            .ptr;
            const std::string s(buf.data(), end);
            const std::size_t e = s.find('e');
            digits = s.substr(0, 1) + (f.d > 1 ? s.substr(2, e - 2) : "");
            exponent = std::stoi(s.substr(e + 1)) + 1;
        }
        char tail[16];
        std::snprintf(tail, sizeof tail, "E%c%02d", exponent < 0 ? '-' : '+', std::abs(exponent));
        body = "0." + digits + tail;
    }
    const std::string sign = std::signbit(x) ? "-" : "";
    if (zero_optional && sign.size() + body.size() > width)
        body.erase(0, 1);
    if (sign.size() + body.size() > width)
        return std::string(width, '*');
    return std::string(width - sign.size() - body.size(), ' ') + sign + body;
}

std::string field(const Descriptor& f, float x)
{
    std::string out(static_cast<std::size_t>(f.w) + 8, '#');
    char* end = f.kind == 'F' ? fixed_field(out.data(), x, f.w, f.d)
                              : exponent_field(out.data(), x, f.w, f.d);
    out.resize(static_cast<std::size_t>(end - out.data()));
    return out;
}

float from_bits(std::uint32_t bits)
{
    float x = 0;
    std::memcpy(&x, &bits, sizeof x);
    return x;
}

// Values of every kind: special values, ties of F and E digits, the limits of the integer
// rounding, random bit patterns of every exponent and magnitudes the listings show.
std::vector<float> sample_values()
{
    constexpr float INF = std::numeric_limits<float>::infinity();
    std::vector<float> values = {0.0f, -0.0f, INF, -INF, std::numeric_limits<float>::quiet_NaN(),
                                 std::numeric_limits<float>::max(),
                                 std::numeric_limits<float>::min(),
                                 std::numeric_limits<float>::denorm_min(), 4294967040.0f,
                                 4294967296.0f, 9999.9996f, 0.99995f, 9.9951f, 99.995f,
                                 1.0e-24f, 1.0e-25f, 1.0e-30f, 1.0e38f};
    std::mt19937 random(2027);
    for (int i = 0; i < 20000; ++i) {
        // Odd multiples of 2^-(d+1) are the ties of d decimals; odd integers times powers of
        // ten the ties of E digits.
        const auto odd = static_cast<float>(2 * (random() % 500000) + 1);
        values.push_back(std::ldexp(odd, -static_cast<int>(1 + random() % 10)));
        values.push_back(odd * 5.0f * std::pow(10.0f, static_cast<float>(random() % 4)));
        const float x = from_bits(random());
        if (std::isfinite(x))
            values.push_back(x);
        values.push_back(std::ldexp(static_cast<float>(random() & 0xFFFFFF),
                                    -static_cast<int>(random() % 40)));
    }
    for (std::size_t i = 0, n = values.size(); i < n; ++i)
        values.push_back(-values[i]);
    return values;
}

TEST(OutputField, RealsAreThoseOfTheLibraryConversion)
{
    const std::vector<float> values = sample_values();
    int differing = 0;
    auto check = [&](const Descriptor& f) {
        for (float x : values) {
            const std::string expected = library_field(f, x);
            const std::string actual = field(f, x);
            if (actual != expected && ++differing <= 5)
                ADD_FAILURE() << f.kind << f.w << '.' << f.d << " of " << x << ": '" << actual
                              << "' against '" << expected << "'";
        }
    };
    for (const Descriptor& f : IN_USE)
        check(f);
    for (const Descriptor& f : EDGES)
        check(f);
    EXPECT_EQ(differing, 0);
}

TEST(OutputField, BlanksAndShortCopiesWriteExactlyTheirColumns)
{
    const std::string source = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmn";
    for (std::size_t n = 0; n <= 40; ++n) {
        SCOPED_TRACE(n);
        std::string out(44, '#');
        blanks(out.data() + 2, n);
        EXPECT_EQ(out, "##" + std::string(n, ' ') + std::string(42 - n, '#'));
        out.assign(44, '#');
        EXPECT_EQ(copy_text(out.data() + 2, source.data(), n), out.data() + 2 + n);
        EXPECT_EQ(out, "##" + source.substr(0, n) + std::string(42 - n, '#'));
    }
}

// Every positive float, for the digits of the F and E fields in use (the sign and the width
// follow the same rules for every value, checked above). Minutes on all cores:
//   zor_tests --gtest_also_run_disabled_tests --gtest_filter='*EveryFloat*'
TEST(OutputField, DISABLED_EveryFloatHasTheDigitsOfTheLibraryConversion)
{
    std::vector<Descriptor> wide;
    for (int d = 0; d <= 9; ++d)
        wide.push_back({'F', 40, d});
    for (int d = 3; d <= 4; ++d)
        wide.push_back({'E', 20, d});
    std::atomic<long> differing{0};
    const unsigned threads = std::max(1u, std::thread::hardware_concurrency());
    std::vector<std::thread> workers;
    for (unsigned t = 0; t < threads; ++t)
        workers.emplace_back([&, t] {
            for (std::uint32_t bits = t; bits < 0x7F800000u; bits += threads) {
                const float x = from_bits(bits);
                for (const Descriptor& f : wide) {
                    // F fields of values from 2^32 on are the library's own.
                    if (f.kind == 'F' && x >= 4294967296.0f)
                        continue;
                    if (field(f, x) != library_field(f, x) && differing++ < 5)
                        std::fprintf(stderr, "%c%d.%d of %a differs\n", f.kind, f.w, f.d,
                                     double{x});
                }
            }
        });
    for (std::thread& w : workers)
        w.join();
    EXPECT_EQ(differing.load(), 0);
}

}  // namespace
}  // namespace zor::io
