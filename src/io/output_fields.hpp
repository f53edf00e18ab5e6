// Output fields of the record layouts: one value written into its columns, with the rules of
// Fortran's A, I, F and E edit descriptors.
#pragma once

#include <cstddef>
#include <cstring>
#include <string_view>

namespace zor::io {

// n blanks from p: the few columns before a field's text or of a skip, in a few stores (a
// call to memset costs more than they do).
inline void blanks(char* p, std::size_t n)
{
    static constexpr char EIGHT[8] = {' ', ' ', ' ', ' ', ' ', ' ', ' ', ' '};
    if (n >= 8) {
        for (std::size_t i = 0; i + 8 < n; i += 8)
            std::memcpy(p + i, EIGHT, 8);
        std::memcpy(p + n - 8, EIGHT, 8);  // the last eight, over what is already blank
    } else if (n >= 4) {
        std::memcpy(p, EIGHT, 4);
        std::memcpy(p + n - 4, EIGHT, 4);
    } else if (n >= 2) {
        std::memcpy(p, EIGHT, 2);
        std::memcpy(p + n - 2, EIGHT, 2);
    } else if (n == 1) {
        *p = ' ';
    }
}

// The n characters from s copied to p, a short text in a few moves as above; returns the end.
inline char* copy_text(char* p, const char* s, std::size_t n)
{
    if (n > 16) {
        std::memcpy(p, s, n);
    } else if (n >= 8) {
        std::memcpy(p, s, 8);
        std::memcpy(p + n - 8, s + n - 8, 8);
    } else if (n >= 4) {
        std::memcpy(p, s, 4);
        std::memcpy(p + n - 4, s + n - 4, 4);
    } else if (n >= 2) {
        std::memcpy(p, s, 2);
        std::memcpy(p + n - 2, s + n - 2, 2);
    } else if (n == 1) {
        *p = *s;
    }
    return p + n;
}

// Each writes its field at `p`, which has room for it, and returns the end of what it wrote:
// w characters, or the text itself for A without a width (w == 0). A value too wide for its
// field, an infinity or NaN fills the field with asterisks.

// Text right-justified in w columns, or its first w characters.
char* text_field(char* p, std::string_view s, int w);
// Iw and Iw.m (m digits at least, m < 0 when absent; Iw.0 writes zero as blanks).
char* integer_field(char* p, int v, int w, int m);
// Fw.d: the float's exact value rounded once to d decimals, ties to even.
char* fixed_field(char* p, float x, int w, int d);
// Ew.d: 0.ddddE+XX, the d digits rounded from the exact value, ties to even.
char* exponent_field(char* p, float x, int w, int d);

}  // namespace zor::io
