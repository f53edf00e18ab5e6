// The local calendar date, or a fixed date text so that a listing can be reproduced.
#pragma once

#include <string>

namespace zor::io {

struct Date {
    int year = 0;   // four digits
    int month = 0;  // 1-12
    int day = 0;    // 1-31
};

struct Clock {
    std::string fixed_text;  // when not empty, printed instead of the date
    Date today() const;
};

}  // namespace zor::io
