// The command line: zor76 [options] DECK runs what Go runs for DECK.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "frontend/program_end.hpp"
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

extern const char* const USAGE;

// The clock and units of the options, for a run from the command line or the dialog.
void apply_options(Run& run, const Options& options);

// Runs the deck of the options; returns the exit status. Messages go to standard error.
// `progress_name` is shown on the terminal's progress line; "" shows none.
int run_deck(Run& run, const Options& options, const std::string& progress_name = "");

// Runs every deck of the options one after another, each in a run of its own; returns the
// worst exit status.
int run_decks(const Options& options);

// zor76 import FILE.cif [--output DECK] [--block NAME] [--bond EL=LENGTH]: writes the deck
// of the CIF's structure. `args` follow the word "import"; returns the exit status (1 when
// the structure cannot become a deck, nothing written then). Messages go to standard error.
int run_import(const std::vector<std::string>& args);

}  // namespace zor::frontend
