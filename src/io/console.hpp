// The console: the few messages that do not go to the listing.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace zor::io {

class Console {
public:
    // Lines go to standard error unless captured (tests).
    void line(std::string_view text);
    void capture() { capturing_ = true; }
    const std::vector<std::string>& captured() const { return lines_; }
    // Called before a line goes to standard error (a progress line on the terminal makes
    // room for it).
    std::function<void()> before_line;

private:
    bool capturing_ = false;
    std::vector<std::string> lines_;
};

}  // namespace zor::io
