// The command line: zor76 [options] DECK runs what Go runs for DECK.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "run/run.hpp"

namespace zor::frontend {

struct Options {
    std::string deck;                // the deck run_deck runs
    std::vector<std::string> decks;  // every deck of the command line, in order
    std::string date;
    std::string symmetry_file;
    std::vector<std::pair<int, std::string>> units;
    bool cif = false;  // <name>.cif with the final models
    bool summary = false;  // a JSON line per job or APID set on standard output
    bool svg = false;      // <name>.svg with a picture of every final model
    bool help = false;
    bool version = false;
};

struct ParsedCommandLine {
    Options options;
    std::string error;  // a usage error, or ""
};

ParsedCommandLine parse_command_line(const std::vector<std::string>& args);

// The value that follows the option args[i], with i moved on to it; nullptr, and `error`
// set, when the option is the last word.
const std::string* option_value(const std::vector<std::string>& args, std::size_t& i,
                                const char* option, std::string& error);

extern const char* const USAGE;

// The clock and units of the options, for a run from the command line or the dialog.
void apply_options(Run& run, const Options& options);

}  // namespace zor::frontend
