// The errors of the program outside the computation: a file that cannot be read or written,
// a structure that cannot become a deck. One family, so that a catch site names it once.
// Their text is the program's own; the front end puts the program's name before it where the
// message meets the user.
#pragma once

#include <stdexcept>

namespace zor::io {

struct Error : std::runtime_error {
    using std::runtime_error::runtime_error;
};

}  // namespace zor::io
