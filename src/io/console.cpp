// Console lines on standard error, or kept for a test to read.
#include "io/console.hpp"

#include <cstdio>

namespace zor::io {

void Console::line(std::string_view text)
{
    if (capturing_) {
        lines_.emplace_back(text);
        return;
    }
    if (before_line)
        before_line();
    std::fwrite(text.data(), 1, text.size(), stderr);
    std::fputc('\n', stderr);
    std::fflush(stderr);
}

}  // namespace zor::io
