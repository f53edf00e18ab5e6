// Output fields of the record layouts: one value written into its columns, with the rules of
// Fortran's A, I, F and E edit descriptors.
#pragma once

#include <cstddef>
#include <string_view>

namespace zor::io {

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
