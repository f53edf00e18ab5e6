// The record-layout interpreter: parses layout texts, writes records and reads card fields.
#include "io/layout.hpp"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <locale.h>
#include <optional>
#include <stdexcept>

namespace zor::io {
namespace {

using Kind = LayoutItem::Kind;

bool is_digit(char c) { return c >= '0' && c <= '9'; }

bool is_data(const LayoutItem& item)
{
    return item.kind == Kind::text || item.kind == Kind::integer || item.kind == Kind::fixed ||
           item.kind == Kind::exponent;
}

bool holds(const std::vector<LayoutItem>& items, bool (*wanted)(const LayoutItem&))
{
    for (const LayoutItem& item : items)
        if (wanted(item) || (item.kind == Kind::group && holds(item.items, wanted)))
            return true;
    return false;
}

// The descriptor as written, for messages about misuse.
std::string describe(const LayoutItem& item)
{
    auto num = [](int n) { return std::to_string(n); };
    switch (item.kind) {
    case Kind::text: return item.width > 0 ? "A" + num(item.width) : "A";
    case Kind::integer:
        return "I" + num(item.width) + (item.digits >= 0 ? "." + num(item.digits) : "");
    case Kind::fixed: return "F" + num(item.width) + "." + num(item.digits);
    case Kind::exponent: return "E" + num(item.width) + "." + num(item.digits);
    case Kind::skip: return "TR" + num(item.width);
    case Kind::slash: return "/";
    case Kind::literal: return "'" + item.literal + "'";
    case Kind::group: return "(...)";
    }
    return "?";
}

// ---------------------------------------------------------------------------------------
// Parsing. Blanks outside literals are ignored, as Fortran does; everything else is strict,
// so that a mistyped layout fails as soon as it is built.

class Parser {
public:
    explicit Parser(std::string_view text) : text_(text) {}

    std::vector<LayoutItem> layout()
    {
        expect('(');
        std::vector<LayoutItem> items = list();
        expect(')');
        if (peek() != '\0')
            fail("text after the closing parenthesis");
        return items;
    }

private:
    std::string_view text_;
    std::size_t pos_ = 0;

    [[noreturn]] void fail(const std::string& what) const
    {
        throw std::invalid_argument("layout \"" + std::string(text_) + "\": " + what +
                                    " at column " + std::to_string(pos_ + 1));
    }

    char peek()
    {
        while (pos_ < text_.size() && text_[pos_] == ' ')
            ++pos_;
        return pos_ < text_.size() ? text_[pos_] : '\0';
    }

    void expect(char c)
    {
        if (peek() != c)
            fail(std::string("'") + c + "' expected");
        ++pos_;
    }

    bool accept(char c)
    {
        if (peek() != c)
            return false;
        ++pos_;
        return true;
    }

    // An unsigned number, or -1 when none is there.
    int number()
    {
        if (!is_digit(peek()))
            return -1;
        long n = 0;
        while (is_digit(peek())) {
            n = n * 10 + (text_[pos_++] - '0');
            if (n > 1000000)
                fail("number too large");
        }
        return static_cast<int>(n);
    }

    int positive(const char* what)
    {
        int n = number();
        if (n < 1)
            fail(std::string(what) + " must be a positive number");
        return n;
    }

    // Items up to the closing parenthesis. Commas separate items; next to a "/" they may
    // be left out.
    std::vector<LayoutItem> list()
    {
        std::vector<LayoutItem> items;
        if (peek() == ')')
            return items;
        for (;;) {
            items.push_back(item());
            char c = peek();
            if (c == ')')
                return items;
            if (accept(','))
                continue;
            if (c != '/' && items.back().kind != Kind::slash)
                fail("',' expected");
        }
    }

    LayoutItem item()
    {
        LayoutItem it;
        std::size_t start = pos_;
        int repeat = number();
        if (repeat == 0)
            fail("a repeat count must be positive");
        char c = peek();
        if ((c == '\'' || c == 'T') && repeat > 0)
            fail("a literal or TR takes no repeat count");
        it.repeat = repeat > 0 ? repeat : 1;
        ++pos_;
        switch (c) {
        case '(':
            it.kind = Kind::group;
            it.items = list();
            expect(')');
            break;
        case '\'':
            it.kind = Kind::literal;
            it.literal = literal();
            break;
        case '/': it.kind = Kind::slash; break;
        case 'T':
            if (!accept('R'))
                fail("TR expected");
            it.kind = Kind::skip;
            it.width = positive("the TR count");
            break;
        case 'A':
            it.kind = Kind::text;
            if (is_digit(peek()))
                it.width = positive("the A width");
            break;
        case 'I':
            it.kind = Kind::integer;
            it.width = positive("the I width");
            if (accept('.')) {
                it.digits = number();
                if (it.digits < 0)
                    fail("digits expected after '.'");
                if (it.digits > it.width)
                    fail("more digits than the I width");
            }
            break;
        case 'F':
        case 'E':
            it.kind = c == 'F' ? Kind::fixed : Kind::exponent;
            it.width = positive("the field width");
            expect('.');
            it.digits = c == 'F' ? number() : positive("the E digits");
            if (it.digits < 0)
                fail("decimals expected after '.'");
            break;
        default:
            pos_ = start;
            fail("unknown item");
        }
        return it;
    }

    // The text after an opening quote, up to the closing one; '' stands for one quote.
    std::string literal()
    {
        std::string s;
        for (;;) {
            if (pos_ >= text_.size())
                fail("unterminated literal");
            char c = text_[pos_++];
            if (c == '\'') {
                if (pos_ < text_.size() && text_[pos_] == '\'')
                    ++pos_;
                else
                    return s;
            }
            s += c;
        }
    }
};

// ---------------------------------------------------------------------------------------
// Output fields. Reals are rounded once, from the exact value of the float, to the digits
// the field shows (std::to_chars rounds exactly, ties to even, as gfortran does, and unlike
// printf it does not follow the locale).

std::string right_justify(const std::string& s, int w)
{
    auto width = static_cast<std::size_t>(w);
    if (s.size() > width)
        return std::string(width, '*');
    return std::string(width - s.size(), ' ') + s;
}

std::string text_field(std::string_view s, int w)
{
    if (w == 0)
        return std::string(s);
    auto width = static_cast<std::size_t>(w);
    if (s.size() >= width)
        return std::string(s.substr(0, width));
    return std::string(width - s.size(), ' ') + std::string(s);
}

std::string integer_field(int v, int w, int m)
{
    long long magnitude = std::llabs(static_cast<long long>(v));
    std::string digits = std::to_string(magnitude);
    if (m == 0 && v == 0)
        digits.clear();  // Iw.0 writes zero as blanks only
    else if (m > 0 && digits.size() < static_cast<std::size_t>(m))
        digits.insert(0, static_cast<std::size_t>(m) - digits.size(), '0');
    return right_justify((v < 0 ? "-" : "") + digits, w);
}

// A value no digits can show (an infinity, NaN) fills its field with asterisks, as a value
// too wide for it does: words such as "NaN" never reach a listing or a card.
std::string inf_nan_field(int w) { return std::string(static_cast<std::size_t>(w), '*'); }

// The minus sign stays on a negative value that rounds to zero (and on -0.0), as gfortran
// writes it; the optional zero before the point goes first when the field is narrow.
std::string sign_and_body(bool negative, std::string body, bool zero_optional, int w)
{
    std::string sign = negative ? "-" : "";
    if (zero_optional && sign.size() + body.size() > static_cast<std::size_t>(w))
        body.erase(0, 1);
    return right_justify(sign + body, w);
}

std::string fixed_field(float x, int w, int d)
{
    if (!std::isfinite(x))
        return inf_nan_field(w);
    std::string buf(static_cast<std::size_t>(d) + 64, '\0');
    auto r = std::to_chars(buf.data(), buf.data() + buf.size(), std::fabs(double{x}),
                           std::chars_format::fixed, d);
    std::string body(buf.data(), r.ptr);
    if (d == 0)
        body += '.';
    // With no decimals the zero is all there is: "." alone is never written.
    bool zero_optional = d > 0 && body[0] == '0';
    return sign_and_body(std::signbit(x), body, zero_optional, w);
}

std::string exponent_field(float x, int w, int d)
{
    if (!std::isfinite(x))
        return inf_nan_field(w);
    double a = std::fabs(double{x});
    std::string digits(static_cast<std::size_t>(d), '0');
    int exponent = 0;
    if (a != 0) {
        // d significant digits as d.ddde+XX, turned into 0.dddd with the exponent one up.
        std::string buf(static_cast<std::size_t>(d) + 16, '\0');
        auto r = std::to_chars(buf.data(), buf.data() + buf.size(), a,
                               std::chars_format::scientific, d - 1);
        std::string_view s(buf.data(), static_cast<std::size_t>(r.ptr - buf.data()));
        std::size_t e = s.find('e');
        digits = std::string(1, s[0]) + (d > 1 ? std::string(s.substr(2, e - 2)) : "");
        std::size_t from = e + (s[e + 1] == '+' ? 2 : 1);
        std::from_chars(s.data() + from, s.data() + s.size(), exponent);
        ++exponent;
    }
    // A float's decimal exponent lies between -44 and +39, so two digits always hold it.
    int magnitude = std::abs(exponent);
    std::string tail = std::string("E") + (exponent < 0 ? '-' : '+') +
                       static_cast<char>('0' + magnitude / 10) +
                       static_cast<char>('0' + magnitude % 10);
    return sign_and_body(std::signbit(x), "0." + digits + tail, true, w);
}

// ---------------------------------------------------------------------------------------
// Writing: values are taken left to right; when the layout ends with values left, a new
// record starts and the layout goes on from its last top-level group.

class Writer {
public:
    Writer(const Layout& layout, std::span<const OutValue> values)
        : layout_(layout), values_(values)
    {
    }

    std::vector<std::string> run()
    {
        const std::vector<LayoutItem>& items = layout_.items();
        bool more = walk(items, 0);
        if (more && next_ < values_.size()) {
            std::size_t again = 0;
            for (std::size_t i = 0; i < items.size(); ++i)
                if (items[i].kind == Kind::group)
                    again = i;
            std::vector<LayoutItem> tail(items.begin() + static_cast<std::ptrdiff_t>(again),
                                         items.end());
            if (!holds(tail, is_data))
                fail("values left over but no data item to write them");
            while (more && next_ < values_.size()) {
                end_record();
                more = walk(items, again);
            }
        }
        end_record();
        return std::move(records_);
    }

private:
    const Layout& layout_;
    std::span<const OutValue> values_;
    std::size_t next_ = 0;
    std::vector<std::string> records_;
    std::string record_;
    std::size_t pending_blanks_ = 0;

    [[noreturn]] void fail(const std::string& what) const
    {
        throw std::logic_error("layout \"" + layout_.text() + "\": " + what);
    }

    // Skipped columns become blanks only when something is written after them: a skip at
    // the end does not lengthen the record (standard Fortran, and gfortran, do the same).
    void put(const std::string& s)
    {
        record_.append(pending_blanks_, ' ');
        pending_blanks_ = 0;
        record_ += s;
    }

    void end_record()
    {
        records_.push_back(std::move(record_));
        record_.clear();
        pending_blanks_ = 0;
    }

    // False when a data item was reached with no value left: writing stops there.
    bool walk(const std::vector<LayoutItem>& items, std::size_t from)
    {
        for (std::size_t i = from; i < items.size(); ++i) {
            const LayoutItem& item = items[i];
            for (int r = 0; r < item.repeat; ++r) {
                switch (item.kind) {
                case Kind::group:
                    if (!walk(item.items, 0))
                        return false;
                    break;
                case Kind::literal: put(item.literal); break;
                case Kind::skip: pending_blanks_ += static_cast<std::size_t>(item.width); break;
                case Kind::slash: end_record(); break;
                default:
                    if (next_ == values_.size())
                        return false;
                    put(field(item, values_[next_++]));
                }
            }
        }
        return true;
    }

    std::string field(const LayoutItem& item, const OutValue& value) const
    {
        if (item.kind == Kind::text) {
            if (auto s = std::get_if<std::string_view>(&value))
                return text_field(*s, item.width);
        } else if (item.kind == Kind::integer) {
            if (auto v = std::get_if<int>(&value))
                return integer_field(*v, item.width, item.digits);
        } else if (auto x = std::get_if<float>(&value)) {
            return item.kind == Kind::fixed ? fixed_field(*x, item.width, item.digits)
                                            : exponent_field(*x, item.width, item.digits);
        }
        fail("value " + std::to_string(next_) + " is of the wrong kind for " + describe(item));
    }
};

// ---------------------------------------------------------------------------------------
// Input fields.

std::string without_blanks(std::string_view field)
{
    std::string s;
    for (char c : field)
        if (c != ' ')
            s += c;
    return s;
}

std::optional<int> integer_value(std::string_view field)
{
    std::string s = without_blanks(field);
    if (s.empty())
        return 0;
    std::size_t i = 0;
    bool negative = s[0] == '-';
    if (s[0] == '-' || s[0] == '+')
        ++i;
    if (i == s.size())
        return std::nullopt;
    long long v = 0;
    for (; i < s.size(); ++i) {
        if (!is_digit(s[i]))
            return std::nullopt;
        v = v * 10 + (s[i] - '0');
        if (v > 2147483648LL)
            return std::nullopt;
    }
    if (negative)
        v = -v;
    if (v > 2147483647LL)
        return std::nullopt;
    return static_cast<int>(v);
}

// strtof follows the process locale, which a GUI toolkit may set from the environment, and
// a card's decimal point is always '.'.
float c_strtof(const std::string& s)
{
    static const locale_t c_locale = newlocale(LC_ALL_MASK, "C", locale_t{});
    return strtof_l(s.c_str(), nullptr, c_locale);
}

// The forms gfortran accepts: [sign] digits [. digits] [exponent], the exponent a letter
// E, D or Q with an optional sign, or a sign alone, then digits. A field of only a sign or a
// point reads as zero; an exponent with no digits before it does not. Without a point the
// last d digits are the decimals. The float is the one nearest to the exact decimal text.
std::optional<float> real_value(std::string_view field, int d)
{
    std::string s = without_blanks(field);
    std::size_t i = 0;
    std::string sign;
    if (i < s.size() && (s[i] == '-' || s[i] == '+'))
        sign = s[i++];
    std::string digits;
    std::optional<std::size_t> point;
    for (; i < s.size(); ++i) {
        if (is_digit(s[i]))
            digits += s[i];
        else if (s[i] == '.' && !point)
            point = digits.size();
        else
            break;
    }
    std::string exponent;
    if (i < s.size()) {
        char c = s[i];
        if (c == 'E' || c == 'e' || c == 'D' || c == 'd' || c == 'Q' || c == 'q')
            ++i;
        else if (c != '+' && c != '-')
            return std::nullopt;
        if (i < s.size() && (s[i] == '+' || s[i] == '-'))
            exponent += s[i++];
        std::size_t first = i;
        for (; i < s.size() && is_digit(s[i]); ++i)
            exponent += s[i];
        if (i == first || i < s.size() || digits.empty())
            return std::nullopt;
    }
    if (digits.empty())
        return 0.0f;
    if (!point) {
        auto decimals = static_cast<std::size_t>(d);
        if (digits.size() < decimals)
            digits.insert(0, decimals - digits.size(), '0');
        point = digits.size() - decimals;
    }
    std::string text = sign + digits.substr(0, *point) + "." + digits.substr(*point);
    if (!exponent.empty())
        text += "e" + exponent;
    float v = c_strtof(text);
    if (std::isinf(v))
        return std::nullopt;  // too large for a float
    return v;
}

class Reader {
public:
    Reader(std::string_view record, const Layout& layout, std::span<const InTarget> targets)
        : record_(record), layout_(layout), targets_(targets)
    {
    }

    ReadResult run()
    {
        auto not_input = [](const LayoutItem& item) {
            return item.kind == Kind::literal || item.kind == Kind::slash;
        };
        if (holds(layout_.items(), not_input))
            fail("literals and '/' cannot be read");
        walk(layout_.items());
        if (next_ < targets_.size())
            fail("more targets than fields");
        return result_;
    }

private:
    std::string_view record_;
    const Layout& layout_;
    std::span<const InTarget> targets_;
    std::size_t next_ = 0;
    std::size_t column_ = 0;  // 0-based
    ReadResult result_;

    [[noreturn]] void fail(const std::string& what) const
    {
        throw std::logic_error("layout \"" + layout_.text() + "\": " + what);
    }

    // The next w columns, blanks past the end of the record.
    std::string take(std::size_t w)
    {
        std::string s(w, ' ');
        if (column_ < record_.size())
            record_.substr(column_, w).copy(s.data(), w);
        column_ += w;
        return s;
    }

    bool walk(const std::vector<LayoutItem>& items)
    {
        for (const LayoutItem& item : items) {
            for (int r = 0; r < item.repeat; ++r) {
                if (item.kind == Kind::group) {
                    if (!walk(item.items))
                        return false;
                } else if (item.kind == Kind::skip) {
                    column_ += static_cast<std::size_t>(item.width);
                } else {
                    if (next_ == targets_.size())
                        return false;
                    read_field(item, targets_[next_++]);
                }
            }
        }
        return true;
    }

    void bad_field(int first_column)
    {
        if (result_.ok())
            result_.bad_column = first_column;
    }

    void read_field(const LayoutItem& item, const InTarget& target)
    {
        int first_column = static_cast<int>(column_) + 1;
        if (item.kind == Kind::text) {
            if (auto s = std::get_if<std::string*>(&target)) {
                auto w = static_cast<std::size_t>(item.width);
                if (w == 0)  // A without a width takes the rest of the record
                    w = column_ < record_.size() ? record_.size() - column_ : 0;
                **s = take(w);
                return;
            }
        } else if (item.kind == Kind::integer) {
            if (auto v = std::get_if<int*>(&target)) {
                std::optional<int> n = integer_value(take(static_cast<std::size_t>(item.width)));
                if (!n)
                    bad_field(first_column);
                **v = n.value_or(0);
                return;
            }
        } else if (auto x = std::get_if<float*>(&target)) {
            std::optional<float> f =
                real_value(take(static_cast<std::size_t>(item.width)), item.digits);
            if (!f)
                bad_field(first_column);
            **x = f.value_or(0.0f);
            return;
        }
        fail("target " + std::to_string(next_) + " is of the wrong kind for " + describe(item));
    }
};

}  // namespace

Layout::Layout(std::string_view text) : text_(text), items_(Parser(text).layout()) {}

std::vector<std::string> format(const Layout& layout, std::span<const OutValue> values)
{
    return Writer(layout, values).run();
}

ReadResult read(std::string_view record, const Layout& layout, std::span<const InTarget> targets)
{
    return Reader(record, layout, targets).run();
}

}  // namespace zor::io
