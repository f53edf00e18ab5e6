// Builds an 80-column card from texts placed at given columns.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>

#include "model/job_model.hpp"

namespace zor::testing {

// card({{1, "ATOM"}, {8, "SI1"}}) puts "ATOM" in columns 1-4 and "SI1" in columns 8-10.
inline model::CardImage card(std::initializer_list<std::pair<int, std::string_view>> fields)
{
    std::string s(80, ' ');
    for (const auto& [column, text] : fields)
        s.replace(static_cast<std::size_t>(column - 1), text.size(), text);
    return model::CardImage(s);
}

}  // namespace zor::testing
