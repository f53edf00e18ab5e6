// Today's local date.
#include "io/clock.hpp"

#include <ctime>

namespace zor::io {

// Converts the system time to local time; tm counts years from 1900, months from 0.
Date Clock::today() const
{
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    return {local.tm_year + 1900, local.tm_mon + 1, local.tm_mday};
}

}  // namespace zor::io
