// Runs of decks from the command line: one deck with its outputs, or several in turn.
#pragma once

#include <string>

#include "frontend/command_line.hpp"
#include "frontend/run_outputs.hpp"
#include "run/run.hpp"

namespace zor::frontend {

// Runs the deck of the options; returns the exit status. Messages go to standard error.
// `progress_name` is shown on the terminal's progress line; "" shows none.
int run_deck(Run& run, const Options& options, const std::string& progress_name = "");
// The same with the outputs the caller made for the deck's folder and experiment name (in
// memory, say) in place of those the options ask for.
int run_deck(Run& run, const Options& options, RunOutputs& outputs,
             const std::string& progress_name = "");

// Runs the jobs of a run whose units are ready, with its outputs attached and finished;
// returns the exit status. `which` follows the status texts. A `deck` file that changes
// while the run reads it fails the run.
int run_with_outputs(Run& run, RunOutputs& outputs, const std::string& progress_name = "",
                     const std::string& which = "", const std::string& deck = "");

// Runs every deck of the options one after another, each in a run of its own; returns the
// worst exit status.
int run_decks(const Options& options);

}  // namespace zor::frontend
