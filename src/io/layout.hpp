// Record layouts: format texts such as "(TR7,A6,3F8.5)" parsed once and used both to
// write records and to read card fields, with the rules of Fortran edit descriptors.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

namespace zor::io {

// One parsed item of a layout; the interpreter in layout.cpp is the only user of its fields.
struct LayoutItem {
    enum class Kind { literal, text, integer, fixed, exponent, skip, slash, group };
    Kind kind = Kind::literal;
    int repeat = 1;
    int width = 0;     // 0 for A without a width
    int digits = -1;   // d of Fw.d and Ew.d, m of Iw.m; -1 when absent
    std::string literal;
    std::vector<LayoutItem> items;  // a group's contents
};

class Layout {
public:
    // A layout written in the program as a string literal: parsed when first used, once,
    // whichever thread comes first, so that a run parses only the layouts it writes or reads.
    // A test builds every layout of the source, so a mistyped one fails there.
    template <std::size_t N>
    constexpr Layout(const char (&text)[N]) : text_(text, N - 1)
    {
    }
    // Any other text: parsed now; throws std::invalid_argument when it is not a valid layout.
    explicit Layout(std::string_view text);
    // What a layout parses to is kept, once for each text, as long as the program runs: the
    // program's layouts (constants) are made and ended without running any code, and a
    // layout made again from the same text finds it parsed.
    ~Layout() = default;
    Layout(const Layout&) = delete;
    Layout& operator=(const Layout&) = delete;

    std::string_view text() const { return text_; }
    const std::vector<LayoutItem>& items() const { return parsed().items; }

    // Found once when the text is parsed, for every record written or read by it: whether
    // the layout can be read (no literals, no "/"), where writing goes on when values are
    // left (the last top-level group, else the start), and whether that part takes values.
    bool readable() const { return parsed().readable; }
    std::size_t reuse_from() const { return parsed().reuse_from; }
    bool reuse_writes_values() const { return parsed().reuse_writes_values; }

    // What a text parses to; the interpreter in layout.cpp is its only user.
    struct Parsed {
        std::string text;  // the text of a layout that is not a literal
        std::vector<LayoutItem> items;
        bool readable = true;
        std::size_t reuse_from = 0;
        bool reuse_writes_values = false;
    };

private:
    const Parsed& parsed() const
    {
        const Parsed* p = parsed_.load(std::memory_order_acquire);
        return p ? *p : parse();
    }
    const Parsed& parse() const;

    std::string_view text_;
    mutable std::atomic<const Parsed*> parsed_{nullptr};
};

using OutValue = std::variant<int, float, std::string_view>;

// Records written one after the other into one text, with the end of each: a buffer that is
// cleared and used again keeps its room, so writing records allocates nothing once it has
// grown.
class Records {
public:
    void clear()
    {
        used_ = 0;
        ends_.clear();
    }
    std::size_t size() const { return ends_.size(); }
    std::string_view operator[](std::size_t i) const
    {
        std::size_t start = i == 0 ? 0 : ends_[i - 1];
        return {data_.get() + start, ends_[i] - start};
    }

    // Room for n more characters after the text; `extend_to` takes in those written there.
    char* room(std::size_t n)
    {
        if (capacity_ - used_ < n)
            grow(n);
        return data_.get() + used_;
    }
    void extend_to(char* end) { used_ = static_cast<std::size_t>(end - data_.get()); }
    // Ends the record being written.
    void end_record() { ends_.push_back(used_); }

private:
    void grow(std::size_t n);

    std::unique_ptr<char[]> data_;
    std::size_t used_ = 0;
    std::size_t capacity_ = 0;
    std::vector<std::size_t> ends_;
};

// Appends to `out` the records that writing `values` by `layout` produces (as format does).
void format_into(Records& out, const Layout& layout, std::span<const OutValue> values);

// The records that writing `values` by `layout` produces, without line ends. Values are
// consumed left to right; when the layout runs out of items its last group is used again
// on a new record; after the last value, literals, skips and "/" are still written up to
// the next data item or the end of the layout. A skip at the end of a record adds nothing.
// A value of the wrong kind for its item (text for I, int for F), or values that no item
// can take, throw std::logic_error.
std::vector<std::string> format(const Layout& layout, std::span<const OutValue> values);

using InTarget = std::variant<int*, float*, std::string*>;

// Outcome of reading one record: bad_column is the first column of the first numeric field
// that holds characters that are not part of a number (its target is then left as 0).
struct ReadResult {
    int bad_column = 0;
    bool ok() const { return bad_column == 0; }
};

// Reads one record (a card) by `layout` into `targets`, left to right. Columns past the
// end of the record read as blanks; An takes its n columns as they stand, A without a width
// the rest of the record. A layout with literals or "/", more targets than fields, or a
// target of the wrong kind throws std::logic_error.
ReadResult read(std::string_view record, const Layout& layout, std::span<const InTarget> targets);

namespace detail {

template <class T>
void flatten(std::vector<OutValue>& out, const T& v)
{
    if constexpr (std::is_same_v<T, int> || std::is_same_v<T, float>) {
        out.emplace_back(v);
    } else if constexpr (std::is_convertible_v<const T&, std::string_view>) {
        out.emplace_back(std::string_view(v));
    } else if constexpr (std::is_integral_v<T>) {
        out.emplace_back(static_cast<int>(v));
    } else {
        for (const auto& e : v)  // arrays, spans and vectors give one value per element
            flatten(out, e);
    }
}

}  // namespace detail

// format() with any mix of int, float, text and ranges of them.
template <class... Args>
std::vector<std::string> format_records(const Layout& layout, const Args&... args)
{
    std::vector<OutValue> values;
    (detail::flatten(values, args), ...);
    return format(layout, values);
}

// read() into int, float, std::string or anything assignable from a string_view (Text<N>).
template <class... Args>
ReadResult read_card(std::string_view card, const Layout& layout, Args&... targets)
{
    std::array<std::string, sizeof...(Args)> texts;
    std::array<InTarget, sizeof...(Args)> list;
    std::size_t i = 0;
    auto bind = [&](auto& t) {
        using T = std::remove_reference_t<decltype(t)>;
        if constexpr (std::is_same_v<T, int> || std::is_same_v<T, float> ||
                      std::is_same_v<T, std::string>)
            list[i] = &t;
        else
            list[i] = &texts[i];
        ++i;
    };
    (bind(targets), ...);
    ReadResult result = read(card, layout, list);
    i = 0;
    auto store = [&](auto& t) {
        using T = std::remove_reference_t<decltype(t)>;
        if constexpr (!(std::is_same_v<T, int> || std::is_same_v<T, float> ||
                        std::is_same_v<T, std::string>))
            t = std::string_view(texts[i]);
        ++i;
    };
    (store(targets), ...);
    return result;
}

}  // namespace zor::io
