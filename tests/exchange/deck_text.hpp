// Small helpers of the CIF tests: files as text, decks as 80-column cards, the program run.
#pragma once

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <sys/wait.h>

namespace zor::testing {

inline std::string slurp(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

inline std::string slurp_example(const std::string& name)
{
    return slurp(std::string(ZOR_SOURCE_DIR) + "/examples/" + name + ".ZOR");
}

// The lines of a deck as cards: record ends dropped, blanks to 80 columns.
inline std::vector<std::string> lines_of_deck(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        line.resize(80, ' ');
        lines.push_back(line);
    }
    return lines;
}

inline std::vector<std::string> cards_of(const std::vector<std::string>& deck,
                                         const std::string& keyword)
{
    std::vector<std::string> out;
    for (const std::string& c : deck)
        if (c.compare(0, keyword.size(), keyword) == 0)
            out.push_back(c);
    return out;
}

// The number in columns column .. column + width - 1 of a card.
inline float field(const std::string& card, int column, int width)
{
    return std::stof(
        card.substr(static_cast<std::size_t>(column - 1), static_cast<std::size_t>(width)));
}

// zor76 with the arguments, its standard error dropped; the exit status.
inline int run_zor76(const std::string& arguments)
{
    const std::string command = std::string("'") + ZOR_BINARY + "' " + arguments + " 2>/dev/null";
    int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace zor::testing
