// The record-layout interpreter: parses layout texts, writes records and reads card fields.
#include "io/layout.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <locale.h>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <unordered_map>

#include "io/digit_buffer.hpp"
#include "io/output_fields.hpp"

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
        items.reserve(most_items());  // one allocation, no regrowth, no room to spare
        for (;;) {
            item(items.emplace_back());
            char c = peek();
            if (c == ')')
                return items;
            if (accept(','))
                continue;
            if (c != '/' && items.back().kind != Kind::slash)
                fail("',' expected");
        }
    }

    // At most how many items the list from here holds: one more than its commas and "/"s
    // outside its groups and literals.
    std::size_t most_items() const
    {
        std::size_t separators = 0;
        int depth = 0;
        bool quoted = false;
        for (std::size_t p = pos_; p < text_.size(); ++p) {
            const char c = text_[p];
            if (c == '\'')
                quoted = !quoted;
            else if (quoted)
                continue;
            else if (c == '(')
                ++depth;
            else if (c == ')' && depth-- == 0)
                break;
            else if (depth == 0 && (c == ',' || c == '/'))
                ++separators;
        }
        return separators + 1;
    }

    // The next item, parsed into `it` (a new item in place in its list).
    void item(LayoutItem& it)
    {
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
            literal(it.literal);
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
    }

    // The text after an opening quote, up to the closing one; '' stands for one quote.
    void literal(std::string& s)
    {
        for (;;) {
            const std::size_t quote = text_.find('\'', pos_);
            if (quote == std::string_view::npos) {
                pos_ = text_.size();
                fail("unterminated literal");
            }
            s.append(text_.data() + pos_, quote - pos_);
            pos_ = quote + 1;
            if (pos_ >= text_.size() || text_[pos_] != '\'')
                return;
            s += '\'';
            ++pos_;
        }
    }
};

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

    // Room for a field of n characters after the skipped columns before it: those become
    // blanks only when something is written after them, so a skip at the end does not
    // lengthen the record (standard Fortran, and gfortran, do the same).
    char* room(std::size_t n)
    {
        char* p = out_.room(pending_blanks_ + n);
        blanks(p, pending_blanks_);
        p += pending_blanks_;
        pending_blanks_ = 0;
        return p;
    }

    void end_record()
    {
        out_.end_record();
        pending_blanks_ = 0;
    }

    // False when a data item was reached with no value left: writing stops there. Literals
    // and skips take no repeat count.
    bool walk(const std::vector<LayoutItem>& items, std::size_t from)
    {
        for (auto item = items.begin() + static_cast<std::ptrdiff_t>(from); item != items.end();
             ++item) {
            switch (item->kind) {
            case Kind::group:
                for (int r = 0; r < item->repeat; ++r)
                    if (!walk(item->items, 0))
                        return false;
                break;
            case Kind::literal: {
                const std::string& s = item->literal;
                out_.extend_to(copy_text(room(s.size()), s.data(), s.size()));
                break;
            }
            case Kind::skip: pending_blanks_ += static_cast<std::size_t>(item->width); break;
            case Kind::slash:
                for (int r = 0; r < item->repeat; ++r)
                    end_record();
                break;
            default:
                for (int r = 0; r < item->repeat; ++r) {
                    if (next_ == values_.size())
                        return false;
                    field(*item, values_[next_++]);
                }
            }
        }
        return true;
    }

    void field(const LayoutItem& item, const OutValue& value)
    {
        const auto w = static_cast<std::size_t>(item.width);
        switch (item.kind) {
        case Kind::text:
            if (auto s = std::get_if<std::string_view>(&value))
                return out_.extend_to(
                    text_field(room(w == 0 ? s->size() : w), *s, item.width));
            break;
        case Kind::integer:
            if (auto v = std::get_if<int>(&value))
                return out_.extend_to(integer_field(room(w), *v, item.width, item.digits));
            break;
        case Kind::fixed:
            if (auto x = std::get_if<float>(&value))
                return out_.extend_to(fixed_field(room(w), *x, item.width, item.digits));
            break;
        default:
            if (auto x = std::get_if<float>(&value))
                return out_.extend_to(exponent_field(room(w), *x, item.width, item.digits));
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

void Records::grow(std::size_t n)
{
    capacity_ = std::max({capacity_ * 2, used_ + n, std::size_t{256}});
    auto data = std::make_unique<char[]>(capacity_);
    if (used_ != 0)
        std::copy_n(data_.get(), used_, data.get());
    data_ = std::move(data);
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

}  // namespace zor::io
