// Output fields. Reals are rounded once, from the exact value of the float, to the digits the
// field shows, ties to even, as gfortran does. The values listings show are rounded in
// integers (64 bits for F fields below 2^32, 128 for E fields); the others (larger F values,
// the smallest subnormals in E fields, more than nine digits) go to std::to_chars, which
// rounds the same way and, unlike printf, does not follow the locale.
#include "io/output_fields.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "io/digit_buffer.hpp"

namespace zor::io {
namespace {

using U128 = unsigned __int128;

constexpr std::array<std::uint64_t, 20> POWERS_OF_TEN = [] {
    std::array<std::uint64_t, 20> p{};
    p[0] = 1;
    for (std::size_t i = 1; i < p.size(); ++i)
        p[i] = p[i - 1] * 10;
    return p;
}();

// 5^0 to 5^44: a float's 24 bits times 5^44 stay below 2^127.
constexpr std::array<U128, 45> POWERS_OF_FIVE = [] {
    std::array<U128, 45> p{};
    p[0] = 1;
    for (std::size_t i = 1; i < p.size(); ++i)
        p[i] = p[i - 1] * 5;
    return p;
}();

// The digits rounded in integers: at most nine, below 10^9 in a 64-bit integer.
constexpr int MAX_INTEGER_DIGITS = 9;

char* asterisks(char* p, int w) { return std::fill_n(p, w, '*'); }

// Decimal digits of n, at least one.
int digit_count(std::uint64_t n)
{
    int count = 1;
    while (count < 20 && n >= POWERS_OF_TEN[static_cast<std::size_t>(count)])
        ++count;
    return count;
}

// "00" to "99": digits are written two at a time.
constexpr std::array<char, 200> DIGIT_PAIRS = [] {
    std::array<char, 200> pairs{};
    for (std::size_t i = 0; i < 100; ++i) {
        pairs[2 * i] = static_cast<char>('0' + i / 10);
        pairs[2 * i + 1] = static_cast<char>('0' + i % 10);
    }
    return pairs;
}();

// Writes the last `count` digits of n (with leading zeros) so that they end at `end`, and
// takes them off n; returns where they start.
[[gnu::always_inline]] inline char* digits_before(char* end, std::uint32_t& n, int count)
{
    for (; count >= 2; count -= 2) {
        end -= 2;
        std::memcpy(end, &DIGIT_PAIRS[2 * (n % 100)], 2);
        n /= 100;
    }
    if (count == 1) {
        *--end = static_cast<char>('0' + n % 10);
        n /= 10;
    }
    return end;
}

// Blanks up to `text`, with the sign just before it: the field [p, text) filled in.
void lead(char* p, char* text, bool negative)
{
    if (negative)
        *--text = '-';
    blanks(p, static_cast<std::size_t>(text - p));
}

// The sign and body right-justified in w columns. The minus sign stays on a negative value
// that rounds to zero (and on -0.0), as gfortran writes it; an optional zero before the
// point goes first when the field is narrow.
char* place(char* p, int w, bool negative, std::string_view body, bool zero_optional)
{
    const auto width = static_cast<std::size_t>(w);
    const std::size_t sign = negative ? 1 : 0;
    if (zero_optional && sign + body.size() > width)
        body.remove_prefix(1);
    if (sign + body.size() > width)
        return asterisks(p, w);
    char* end = p + width;
    lead(p, std::copy_backward(body.begin(), body.end(), end), negative);
    return end;
}

// A float below 2^32 times 10^d (d <= 9), rounded to an integer, ties to even: m 2^e 10^d for
// the float's 24-bit m is an integer of at most 54 bits shifted by e, which 64-bit arithmetic
// rounds exactly.
[[gnu::always_inline]] inline std::uint64_t scaled_to_integer(float magnitude, int d)
{
    std::uint32_t bits = 0;
    std::memcpy(&bits, &magnitude, sizeof bits);
    const int biased = static_cast<int>((bits >> 23) & 0xFF);
    std::uint64_t mantissa = bits & 0x7FFFFF;
    int e = -149;  // a subnormal's scale
    if (biased != 0) {
        mantissa |= 0x800000;
        e = biased - 150;
    }
    const std::uint64_t n = mantissa * POWERS_OF_TEN[static_cast<std::size_t>(d)];
    if (e >= 0)
        return n << e;  // below 2^62, the value being below 2^32
    // From a shift of 55 on, n < 2^54 is below half of one unit.
    const int s = -e;
    if (s > 54)
        return 0;
    const std::uint64_t q = n >> s;
    const std::uint64_t rest = n & ((std::uint64_t{1} << s) - 1);
    const std::uint64_t half = std::uint64_t{1} << (s - 1);
    return rest > half || (rest == half && (q & 1) != 0) ? q + 1 : q;
}

// The d significant digits of a positive float, rounded from its exact value, ties to even,
// and its decimal exponent k: the value is about 0.dddd 10^k. False for the smallest
// subnormals (below 10^(d-45)), whose scaled value 128 bits cannot hold.
bool exponent_digits(float magnitude, int d, std::uint64_t& digits, int& k)
{
    std::uint32_t bits = 0;
    std::memcpy(&bits, &magnitude, sizeof bits);
    const int biased = static_cast<int>((bits >> 23) & 0xFF);
    std::uint64_t mantissa = bits & 0x7FFFFF;
    int e = -149;
    if (biased != 0) {
        mantissa |= 0x800000;
        e = biased - 150;
    }
    // 10^(k-1) <= value < 10^k for k the estimate from floor(log2 value) or one more; 78913 /
    // 2^18 is log10(2), close enough for every exponent of a float.
    const int log2 = e + 63 - std::countl_zero(mantissa);
    k = ((log2 * 78913) >> 18) + 1;
    const std::uint64_t top = POWERS_OF_TEN[static_cast<std::size_t>(d)];
    for (;;) {
        // value 10^(d-k) = m 5^p 2^s with p = d - k and s = e + p, as num / den.
        const int p = d - k;
        const int s = e + p;
        U128 q = 0;
        U128 rest = 0;
        U128 den = 1;
        if (p >= 0) {
            if (p > 44 || -s > 126)
                return false;
            const U128 num = static_cast<U128>(mantissa) * POWERS_OF_FIVE[static_cast<std::size_t>(p)];
            if (s >= 0) {
                q = num << s;  // below 10^(d+1)
            } else {
                den = static_cast<U128>(1) << -s;
                q = num >> -s;
                rest = num & (den - 1);
            }
        } else {
            // k <= 39 for every float, so that p >= -38 and s <= 74: num < 2^98.
            den = POWERS_OF_FIVE[static_cast<std::size_t>(-p)];
            U128 num = mantissa;
            if (s >= 0)
                num <<= s;
            else
                den <<= -s;
            q = num / den;
            rest = num - q * den;
        }
        if (q >= top) {  // the estimate was one too low
            ++k;
            continue;
        }
        if (2 * rest > den || (2 * rest == den && (q & 1) != 0))
            ++q;
        if (q == top) {
            q = top / 10;
            ++k;
        }
        digits = static_cast<std::uint64_t>(q);
        return true;
    }
}

// Fw.d of a value beyond the integer rounding; kept out of line, so that the fields of the
// integer rounding are not burdened with its buffer.
[[gnu::noinline]] char* library_fixed_field(char* p, float x, int w, int d)
{
    DigitBuffer buf(static_cast<std::size_t>(d) + 64);
    char* end =
        std::to_chars(buf.begin(), buf.end(), double{std::fabs(x)}, std::chars_format::fixed, d)
            .ptr;
    if (d == 0)
        *end++ = '.';
    std::string_view body(buf.begin(), static_cast<std::size_t>(end - buf.begin()));
    return place(p, w, std::signbit(x), body, d > 0 && body[0] == '0');
}

// Ew.d of a value beyond the integer rounding (not zero), out of line as above.
[[gnu::noinline]] char* library_exponent_field(char* p, float x, int w, int d)
{
    const auto digits = static_cast<std::size_t>(d);
    // d significant digits as d.ddde+XX, turned into 0.dddd with the exponent one up.
    DigitBuffer buf(digits + 16);
    auto r = std::to_chars(buf.begin(), buf.end(), std::fabs(double{x}),
                           std::chars_format::scientific, d - 1);
    std::string_view s(buf.begin(), static_cast<std::size_t>(r.ptr - buf.begin()));
    std::size_t e = s.find('e');
    int exponent = 0;
    std::from_chars(s.data() + e + (s[e + 1] == '+' ? 2 : 1), s.data() + s.size(), exponent);
    ++exponent;
    DigitBuffer body(digits + 6);
    char* q = body.begin();
    *q++ = '0';
    *q++ = '.';
    *q++ = s[0];
    if (d > 1)
        q = std::copy(s.begin() + 2, s.begin() + static_cast<std::ptrdiff_t>(e), q);
    const int magnitude = std::abs(exponent);
    *q++ = 'E';
    *q++ = exponent < 0 ? '-' : '+';
    *q++ = static_cast<char>('0' + magnitude / 10);
    *q++ = static_cast<char>('0' + magnitude % 10);
    std::string_view text(body.begin(), static_cast<std::size_t>(q - body.begin()));
    return place(p, w, std::signbit(x), text, true);
}

}  // namespace

char* text_field(char* p, std::string_view s, int w)
{
    if (w == 0)
        return copy_text(p, s.data(), s.size());
    const auto width = static_cast<std::size_t>(w);
    if (s.size() >= width)
        return copy_text(p, s.data(), width);
    blanks(p, width - s.size());
    return copy_text(p + (width - s.size()), s.data(), s.size());
}

char* integer_field(char* p, int v, int w, int m)
{
    const bool negative = v < 0;
    auto magnitude = static_cast<std::uint32_t>(std::llabs(static_cast<long long>(v)));
    const int digits = m == 0 && v == 0 ? 0 : std::max(digit_count(magnitude), m);
    if (digits + (negative ? 1 : 0) > w)
        return asterisks(p, w);
    char* end = p + w;
    lead(p, digits_before(end, magnitude, digits), negative);
    return end;
}

namespace {

// Fw.d of a value below 2^32 with d <= 9.
[[gnu::always_inline]] inline char* fixed_digits(char* p, float magnitude, bool negative, int w,
                                                 int d)
{
    const std::uint64_t q = scaled_to_integer(magnitude, d);
    const std::uint64_t unit = POWERS_OF_TEN[static_cast<std::size_t>(d)];
    // Both parts are below 2^32.
    auto whole_part = static_cast<std::uint32_t>(q / unit);
    auto decimals = static_cast<std::uint32_t>(q % unit);
    // At least one digit before the point; with decimals a lone zero there goes first when
    // the field is narrow ("." alone is never written, and F4.0 writes "  0.").
    int whole = digit_count(whole_part);
    if ((negative ? 1 : 0) + whole + 1 + d > w && d > 0 && whole_part == 0)
        whole = 0;
    if ((negative ? 1 : 0) + whole + 1 + d > w)
        return asterisks(p, w);
    char* end = p + w;
    char* text = digits_before(end, decimals, d);
    *--text = '.';
    lead(p, digits_before(text, whole_part, whole), negative);
    return end;
}

// The same for the decimals most fields have, known when the program is built: the
// divisions by 10^d become multiplications and the digit loops unroll.
template <int D>
char* fixed_digits(char* p, float magnitude, bool negative, int w)
{
    return fixed_digits(p, magnitude, negative, w, D);
}

}  // namespace

char* fixed_field(char* p, float x, int w, int d)
{
    if (!std::isfinite(x))
        return asterisks(p, w);
    const float magnitude = std::fabs(x);
    if (d > MAX_INTEGER_DIGITS || magnitude >= 4294967296.0f)
        return library_fixed_field(p, x, w, d);
    const bool negative = std::signbit(x);
    switch (d) {
    case 1: return fixed_digits<1>(p, magnitude, negative, w);
    case 2: return fixed_digits<2>(p, magnitude, negative, w);
    case 3: return fixed_digits<3>(p, magnitude, negative, w);
    case 4: return fixed_digits<4>(p, magnitude, negative, w);
    case 5: return fixed_digits<5>(p, magnitude, negative, w);
    default: return fixed_digits(p, magnitude, negative, w, d);
    }
}

char* exponent_field(char* p, float x, int w, int d)
{
    if (!std::isfinite(x))
        return asterisks(p, w);
    const float magnitude = std::fabs(x);
    std::uint64_t digits = 0;
    int exponent = 0;
    if (magnitude != 0 &&
        (d > MAX_INTEGER_DIGITS || !exponent_digits(magnitude, d, digits, exponent)))
        return library_exponent_field(p, x, w, d);
    const bool negative = std::signbit(x);
    // 0.ddddE+XX, the zero first to go when the field is narrow. A float's decimal exponent
    // lies between -44 and +39: two digits hold it.
    const bool zero = (negative ? 1 : 0) + d + 6 <= w;
    if ((negative ? 1 : 0) + d + (zero ? 6 : 5) > w)
        return asterisks(p, w);
    char* end = p + w;
    const int e = std::abs(exponent);
    end[-1] = static_cast<char>('0' + e % 10);
    end[-2] = static_cast<char>('0' + e / 10);
    end[-3] = exponent < 0 ? '-' : '+';
    end[-4] = 'E';
    auto shown = static_cast<std::uint32_t>(digits);
    char* text = digits_before(end - 4, shown, d);
    *--text = '.';
    if (zero)
        *--text = '0';
    lead(p, text, negative);
    return end;
}

}  // namespace zor::io
