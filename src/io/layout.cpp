// The record-layout interpreter: parses layout texts, writes records and reads card fields.
#include "io/layout.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <locale.h>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <unordered_map>

namespace zor::io {
namespace {

using Kind = LayoutItem::Kind;

bool is_digit(char c) { return c >= '0' && c <= '9'; }

bool is_data(const LayoutItem& item)
{
    return item.kind == Kind::text || item.kind == Kind::integer || item.kind == Kind::fixed ||
           item.kind == Kind::exponent;
}

bool holds(std::span<const LayoutItem> items, bool (*wanted)(const LayoutItem&))
{
    for (const LayoutItem& item : items)
        if (wanted(item) || (item.kind == Kind::group && holds(item.items, wanted)))
            return true;
    return false;
}

// The descriptor as written, for messages about misuse.
std::string describe(const LayoutItem& item)
{
    std::array<char, 48> buf{};
    switch (item.kind) {
    case Kind::text:
        if (item.width == 0)
            return "A";
        std::snprintf(buf.data(), buf.size(), "A%d", item.width);
        break;
    case Kind::integer:
        if (item.digits >= 0)
            std::snprintf(buf.data(), buf.size(), "I%d.%d", item.width, item.digits);
        else
            std::snprintf(buf.data(), buf.size(), "I%d", item.width);
        break;
    case Kind::fixed:
    case Kind::exponent:
        std::snprintf(buf.data(), buf.size(), "%c%d.%d", item.kind == Kind::fixed ? 'F' : 'E',
                      item.width, item.digits);
        break;
    case Kind::skip: std::snprintf(buf.data(), buf.size(), "TR%d", item.width); break;
    case Kind::slash: return "/";
    case Kind::literal: return std::string("'").append(item.literal).append("'");
    case Kind::group: return "(...)";
    }
    return buf.data();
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
        items.reserve(8);  // most lists hold a few items: one allocation, no regrowth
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
        // Room for the text up to the next quote, so that a long message is not copied as
        // it grows.
        const std::size_t quote = text_.find('\'', pos_);
        s.reserve(quote == std::string_view::npos ? 0 : quote - pos_);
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
// Output fields, appended to the record being written. Reals are rounded once, from the
// exact value of the float, to the digits the field shows (std::to_chars rounds exactly,
// ties to even, as gfortran does, and unlike printf it does not follow the locale).

// Room for the digits of a field: on the stack for every width in use, on the heap for a
// layout that asks for more.
class DigitBuffer {
public:
    explicit DigitBuffer(std::size_t size)
        : large_(size > SMALL ? std::make_unique<char[]>(size) : nullptr),
          data_(large_ ? large_.get() : small_),
          size_(size)
    {
    }
    char* begin() { return data_; }
    char* end() { return data_ + size_; }

private:
    static constexpr std::size_t SMALL = 128;
    char small_[SMALL];
    std::unique_ptr<char[]> large_;
    char* data_;
    std::size_t size_;
};

// sign, zeros and body right-justified in w columns; w asterisks when they do not fit.
void right_justify(std::string& out, std::string_view sign, std::size_t zeros,
                   std::string_view body, int w)
{
    auto width = static_cast<std::size_t>(w);
    std::size_t n = sign.size() + zeros + body.size();
    if (n > width) {
        out.append(width, '*');
        return;
    }
    // The field's columns in one step, then its text written over their right end.
    out.append(width, ' ');
    char* p = out.data() + (out.size() - n);
    p = std::copy(sign.begin(), sign.end(), p);
    p = std::fill_n(p, zeros, '0');
    std::copy(body.begin(), body.end(), p);
}

void text_field(std::string& out, std::string_view s, int w)
{
    if (w == 0) {
        out.append(s);
        return;
    }
    auto width = static_cast<std::size_t>(w);
    if (s.size() >= width) {
        out.append(s.substr(0, width));
        return;
    }
    out.append(width - s.size(), ' ');
    out.append(s);
}

void integer_field(std::string& out, int v, int w, int m)
{
    long long magnitude = std::llabs(static_cast<long long>(v));
    std::array<char, 24> buf;
    auto r = std::to_chars(buf.data(), buf.data() + buf.size(), magnitude);
    std::string_view digits(buf.data(), static_cast<std::size_t>(r.ptr - buf.data()));
    std::size_t zeros = 0;
    if (m == 0 && v == 0)
        digits = {};  // Iw.0 writes zero as blanks only
    else if (m > 0 && digits.size() < static_cast<std::size_t>(m))
        zeros = static_cast<std::size_t>(m) - digits.size();
    right_justify(out, v < 0 ? "-" : "", zeros, digits, w);
}

// A value no digits can show (an infinity, NaN) fills its field with asterisks, as a value
// too wide for it does: words such as "NaN" never reach a listing or a card.
void inf_nan_field(std::string& out, int w) { out.append(static_cast<std::size_t>(w), '*'); }

// The minus sign stays on a negative value that rounds to zero (and on -0.0), as gfortran
// writes it; the optional zero before the point goes first when the field is narrow.
void sign_and_body(std::string& out, bool negative, std::string_view body, bool zero_optional,
                   int w)
{
    std::string_view sign = negative ? "-" : "";
    if (zero_optional && sign.size() + body.size() > static_cast<std::size_t>(w))
        body.remove_prefix(1);
    right_justify(out, sign, 0, body, w);
}

void fixed_field(std::string& out, float x, int w, int d)
{
    if (!std::isfinite(x)) {
        inf_nan_field(out, w);
        return;
    }
    DigitBuffer buf(static_cast<std::size_t>(d) + 64);
    char* end = detail::fixed_digits(buf.begin(), buf.end(), std::fabs(x), d);
    if (d == 0)
        *end++ = '.';
    std::string_view body(buf.begin(), static_cast<std::size_t>(end - buf.begin()));
    // With no decimals the zero is all there is: "." alone is never written.
    bool zero_optional = d > 0 && body[0] == '0';
    sign_and_body(out, std::signbit(x), body, zero_optional, w);
}

void exponent_field(std::string& out, float x, int w, int d)
{
    if (!std::isfinite(x)) {
        inf_nan_field(out, w);
        return;
    }
    double a = std::fabs(double{x});
    const auto digits = static_cast<std::size_t>(d);
    // The field's text: 0.dddd then E, the exponent's sign and two digits.
    DigitBuffer body(digits + 6);
    char* p = body.begin();
    *p++ = '0';
    *p++ = '.';
    int exponent = 0;
    if (a == 0) {
        std::fill(p, p + digits, '0');
    } else {
        // d significant digits as d.ddde+XX, turned into 0.dddd with the exponent one up.
        DigitBuffer buf(digits + 16);
        auto r = std::to_chars(buf.begin(), buf.end(), a, std::chars_format::scientific, d - 1);
        std::string_view s(buf.begin(), static_cast<std::size_t>(r.ptr - buf.begin()));
        std::size_t e = s.find('e');
        p[0] = s[0];
        if (d > 1)
            std::copy(s.begin() + 2, s.begin() + static_cast<std::ptrdiff_t>(e), p + 1);
        std::size_t from = e + (s[e + 1] == '+' ? 2 : 1);
        std::from_chars(s.data() + from, s.data() + s.size(), exponent);
        ++exponent;
    }
    p += digits;
    // A float's decimal exponent lies between -44 and +39, so two digits always hold it.
    int magnitude = std::abs(exponent);
    *p++ = 'E';
    *p++ = exponent < 0 ? '-' : '+';
    *p++ = static_cast<char>('0' + magnitude / 10);
    *p++ = static_cast<char>('0' + magnitude % 10);
    std::string_view text(body.begin(), static_cast<std::size_t>(p - body.begin()));
    sign_and_body(out, std::signbit(x), text, true, w);
}

// ---------------------------------------------------------------------------------------
// Writing: values are taken left to right; when the layout ends with values left, a new
// record starts and the layout goes on from its last top-level group.

class Writer {
public:
    Writer(const Layout& layout, std::span<const OutValue> values, Records& out)
        : layout_(layout), values_(values), out_(out)
    {
    }

    void run()
    {
        const std::vector<LayoutItem>& items = layout_.items();
        bool more = walk(items, 0);
        if (more && next_ < values_.size()) {
            if (!layout_.reuse_writes_values())
                fail("values left over but no data item to write them");
            while (more && next_ < values_.size()) {
                end_record();
                more = walk(items, layout_.reuse_from());
            }
        }
        end_record();
    }

private:
    const Layout& layout_;
    std::span<const OutValue> values_;
    Records& out_;
    std::size_t next_ = 0;
    std::size_t pending_blanks_ = 0;

    [[noreturn]] void fail(const std::string& what) const
    {
        throw std::logic_error("layout \"" + std::string(layout_.text()) + "\": " + what);
    }

    // Skipped columns become blanks only when something is written after them: a skip at
    // the end does not lengthen the record (standard Fortran, and gfortran, do the same).
    std::string& text()
    {
        if (pending_blanks_ != 0) {
            out_.text.append(pending_blanks_, ' ');
            pending_blanks_ = 0;
        }
        return out_.text;
    }

    void end_record()
    {
        out_.ends.push_back(out_.text.size());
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
                case Kind::literal: text().append(item.literal); break;
                case Kind::skip: pending_blanks_ += static_cast<std::size_t>(item.width); break;
                case Kind::slash: end_record(); break;
                default:
                    if (next_ == values_.size())
                        return false;
                    field(item, values_[next_++]);
                }
            }
        }
        return true;
    }

    void field(const LayoutItem& item, const OutValue& value)
    {
        if (item.kind == Kind::text) {
            if (auto s = std::get_if<std::string_view>(&value))
                return text_field(text(), *s, item.width);
        } else if (item.kind == Kind::integer) {
            if (auto v = std::get_if<int>(&value))
                return integer_field(text(), *v, item.width, item.digits);
        } else if (auto x = std::get_if<float>(&value)) {
            if (item.kind == Kind::fixed)
                return fixed_field(text(), *x, item.width, item.digits);
            return exponent_field(text(), *x, item.width, item.digits);
        }
        fail("value " + std::to_string(next_) + " is of the wrong kind for " + describe(item));
    }
};

// ---------------------------------------------------------------------------------------
// Input fields.

// A numeric field without its blanks, kept on the stack for every width in use.
class Compact {
public:
    explicit Compact(std::string_view field) : buf_(field.size())
    {
        char* p = buf_.begin();
        for (char c : field)
            if (c != ' ')
                *p++ = c;
        text_ = std::string_view(buf_.begin(), static_cast<std::size_t>(p - buf_.begin()));
    }
    std::string_view text() const { return text_; }

private:
    DigitBuffer buf_;
    std::string_view text_;
};

std::optional<int> integer_value(std::string_view field)
{
    Compact compact(field);
    std::string_view s = compact.text();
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
float c_strtof(const char* s)
{
    static const locale_t c_locale = newlocale(LC_ALL_MASK, "C", locale_t{});
    return strtof_l(s, nullptr, c_locale);
}

// The forms gfortran accepts: [sign] digits [. digits] [exponent], the exponent a letter
// E, D or Q with an optional sign, or a sign alone, then digits. A field of only a sign or a
// point reads as zero; an exponent with no digits before it does not. Without a point the
// last d digits are the decimals. The float is the one nearest to the exact decimal text.
std::optional<float> real_value(std::string_view field, int d)
{
    Compact compact(field);
    std::string_view s = compact.text();
    std::size_t i = 0;
    std::string_view sign;
    if (i < s.size() && (s[i] == '-' || s[i] == '+'))
        sign = s.substr(i++, 1);
    // Digits and the exponent of the number are copied as found; the point goes in later.
    const auto decimals = static_cast<std::size_t>(d);
    DigitBuffer digits_buf(s.size() + decimals);
    char* digits = digits_buf.begin();
    std::size_t digit_count = 0;
    std::optional<std::size_t> point;
    for (; i < s.size(); ++i) {
        if (is_digit(s[i]))
            digits[digit_count++] = s[i];
        else if (s[i] == '.' && !point)
            point = digit_count;
        else
            break;
    }
    std::string_view exponent_sign;
    std::string_view exponent;
    if (i < s.size()) {
        char c = s[i];
        if (c == 'E' || c == 'e' || c == 'D' || c == 'd' || c == 'Q' || c == 'q')
            ++i;
        else if (c != '+' && c != '-')
            return std::nullopt;
        if (i < s.size() && (s[i] == '+' || s[i] == '-'))
            exponent_sign = s.substr(i++, 1);
        std::size_t first = i;
        while (i < s.size() && is_digit(s[i]))
            ++i;
        exponent = s.substr(first, i - first);
        if (i == first || i < s.size() || digit_count == 0)
            return std::nullopt;
    }
    if (digit_count == 0)
        return 0.0f;
    if (!point) {
        if (digit_count < decimals) {
            std::copy_backward(digits, digits + digit_count, digits + decimals);
            std::fill(digits, digits + (decimals - digit_count), '0');
            digit_count = decimals;
        }
        point = digit_count - decimals;
    }
    // sign, digits with the point, "e", the exponent's sign and digits, and the end.
    DigitBuffer text_buf(sign.size() + digit_count + 3 + exponent_sign.size() + exponent.size());
    char* p = text_buf.begin();
    p = std::copy(sign.begin(), sign.end(), p);
    p = std::copy(digits, digits + *point, p);
    *p++ = '.';
    p = std::copy(digits + *point, digits + digit_count, p);
    if (!exponent.empty()) {
        *p++ = 'e';
        p = std::copy(exponent_sign.begin(), exponent_sign.end(), p);
        p = std::copy(exponent.begin(), exponent.end(), p);
    }
    *p = '\0';
    float v = c_strtof(text_buf.begin());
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
        if (!layout_.readable())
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
        throw std::logic_error("layout \"" + std::string(layout_.text()) + "\": " + what);
    }

    // The next w columns, as far as the record holds them: the columns past its end are
    // blanks.
    std::string_view take(std::size_t w)
    {
        std::string_view s = column_ < record_.size() ? record_.substr(column_, w) : "";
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
                std::string_view field = take(w);
                (*s)->assign(field);
                (*s)->append(w - field.size(), ' ');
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

namespace {

std::unique_ptr<Layout::Parsed> parse_text(std::string_view text)
{
    auto parsed = std::make_unique<Layout::Parsed>();
    parsed->items = Parser(text).layout();
    auto not_input = [](const LayoutItem& item) {
        return item.kind == Kind::literal || item.kind == Kind::slash;
    };
    const std::vector<LayoutItem>& items = parsed->items;
    parsed->readable = !holds(items, not_input);
    for (std::size_t i = 0; i < items.size(); ++i)
        if (items[i].kind == Kind::group)
            parsed->reuse_from = i;
    parsed->reuse_writes_values = holds(std::span(items).subspan(parsed->reuse_from), is_data);
    return parsed;
}

// Every layout parsed, for the whole run of the program: it is never destroyed, so nothing
// is freed at exit. A literal is known by where it is (it lives as long as the program), any
// other text by its characters, kept in a copy. Threads (the Python module's runs) parse
// one at a time, and only what no thread parsed before.
class ParsedLayouts {
public:
    const Layout::Parsed& literal(std::string_view text)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        std::unique_ptr<Layout::Parsed>& parsed = literals_[{text.data(), text.size()}];
        if (!parsed)
            parsed = parse_text(text);
        return *parsed;
    }

    const Layout::Parsed& text(std::string_view text)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        auto it = texts_.find(text);
        if (it != texts_.end())
            return *it->second;
        std::unique_ptr<Layout::Parsed> parsed = parse_text(text);
        parsed->text = text;
        const std::string_view key = parsed->text;
        return *texts_.emplace(key, std::move(parsed)).first->second;
    }

private:
    struct Place {
        const char* data;
        std::size_t size;
        bool operator==(const Place&) const = default;
    };
    struct PlaceHash {
        std::size_t operator()(const Place& p) const
        {
            return std::hash<const char*>()(p.data) ^ p.size;
        }
    };
    std::mutex mutex_;
    std::unordered_map<Place, std::unique_ptr<Layout::Parsed>, PlaceHash> literals_{512};
    std::unordered_map<std::string_view, std::unique_ptr<Layout::Parsed>> texts_;
};

ParsedLayouts& parsed_layouts()
{
    static ParsedLayouts& layouts = *new ParsedLayouts;
    return layouts;
}

}  // namespace

Layout::Layout(std::string_view text)
{
    const Parsed& parsed = parsed_layouts().text(text);
    text_ = parsed.text;
    parsed_.store(&parsed, std::memory_order_release);
}

const Layout::Parsed& Layout::parse() const
{
    const Parsed& parsed = parsed_layouts().literal(text_);
    parsed_.store(&parsed, std::memory_order_release);
    return parsed;
}

void format_into(Records& out, const Layout& layout, std::span<const OutValue> values)
{
    Writer(layout, values, out).run();
}

std::vector<std::string> format(const Layout& layout, std::span<const OutValue> values)
{
    Records out;
    format_into(out, layout, values);
    std::vector<std::string> records;
    for (std::size_t i = 0; i < out.size(); ++i)
        records.emplace_back(out[i]);
    return records;
}

ReadResult read(std::string_view record, const Layout& layout, std::span<const InTarget> targets)
{
    return Reader(record, layout, targets).run();
}

namespace detail {

// Most fields of the listings show a float below 2^32 with at most 9 decimals. Then the value
// times 10^d is m 10^d 2^e for the float's 24-bit m: an integer of at most 54 bits shifted by
// e, which 128-bit arithmetic rounds exactly, ties to even. Other values go to std::to_chars.
char* fixed_digits(char* first, char* last, float magnitude, int d)
{
    std::uint32_t bits = 0;
    std::memcpy(&bits, &magnitude, sizeof bits);
    const int biased = static_cast<int>((bits >> 23) & 0xFF);
    if (d > 9 || biased == 0xFF || magnitude >= 4294967296.0f)
        return std::to_chars(first, last, double{magnitude}, std::chars_format::fixed, d).ptr;
    std::uint64_t mantissa = bits & 0x7FFFFF;
    int e = -149;  // a subnormal's scale
    if (biased != 0) {
        mantissa |= 0x800000;
        e = biased - 150;
    }
    std::uint64_t scale = 1;
    for (int i = 0; i < d; ++i)
        scale *= 10;
    const unsigned __int128 n = static_cast<unsigned __int128>(mantissa * scale);
    unsigned __int128 q = 0;
    if (e >= 0) {
        q = n << e;
    } else if (-e < 64) {
        const int s = -e;
        q = n >> s;
        const unsigned __int128 rest = n & ((static_cast<unsigned __int128>(1) << s) - 1);
        const unsigned __int128 half = static_cast<unsigned __int128>(1) << (s - 1);
        if (rest > half || (rest == half && (q & 1) != 0))
            ++q;
    }
    // n < 2^54, so from a shift of 64 on it is below half of one unit: q stays 0.

    // q (below 2^32 10^9 < 2^62) as decimal digits, at least d + 1 of them, the point before
    // the last d.
    std::array<char, 24> digits;
    const auto text = std::to_chars(digits.data(), digits.data() + digits.size(),
                                    static_cast<std::uint64_t>(q));
    const auto count = static_cast<std::size_t>(text.ptr - digits.data());
    const auto decimals = static_cast<std::size_t>(d);
    char* p = first;
    if (count <= decimals) {
        *p++ = '0';
        *p++ = '.';
        p = std::fill_n(p, decimals - count, '0');
        return std::copy(digits.data(), text.ptr, p);
    }
    p = std::copy(digits.data(), text.ptr - decimals, p);
    if (d > 0) {
        *p++ = '.';
        p = std::copy(text.ptr - decimals, text.ptr, p);
    }
    return p;
}

}  // namespace detail

}  // namespace zor::io
