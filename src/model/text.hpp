// Blank-padded fixed-width text, compared exactly (case and blanks count).
#pragma once

#include <algorithm>
#include <array>
#include <string>
#include <string_view>

namespace zor::model {

template <int N>
class Text {
public:
    Text() { chars_.fill(' '); }
    Text(std::string_view s) { assign(s); }  // NOLINT: cards and literals convert freely

    Text& operator=(std::string_view s)
    {
        assign(s);
        return *this;
    }

    // Longer text keeps its leftmost N characters, shorter text is padded with blanks.
    void assign(std::string_view s)
    {
        chars_.fill(' ');
        std::copy_n(s.begin(), std::min<std::size_t>(s.size(), N), chars_.begin());
    }

    std::string_view view() const { return {chars_.data(), N}; }
    operator std::string_view() const { return view(); }  // NOLINT
    std::string str() const { return std::string(view()); }
    char operator[](int i) const { return chars_[static_cast<std::size_t>(i)]; }
    bool is_blank() const
    {
        return std::all_of(chars_.begin(), chars_.end(), [](char c) { return c == ' '; });
    }

    friend bool operator==(const Text& a, const Text& b) { return a.chars_ == b.chars_; }

private:
    std::array<char, N> chars_;
};

// The text without its leading and trailing blanks.
inline std::string trimmed(std::string_view s)
{
    const std::size_t first = s.find_first_not_of(' ');
    if (first == std::string_view::npos)
        return "";
    return std::string(s.substr(first, s.find_last_not_of(' ') + 1 - first));
}

// The text without its trailing blanks.
inline std::string_view trim_end(std::string_view s)
{
    const std::size_t end = s.find_last_not_of(' ');
    return end == std::string_view::npos ? s.substr(0, 0) : s.substr(0, end + 1);
}

// A 6-character label from a card, kept as 8 with two blanks added.
using Label = Text<8>;
// A 4-character text word (status letters, crystal system, atom types).
using Word = Text<4>;

}  // namespace zor::model
