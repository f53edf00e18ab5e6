// One self-updating line on the terminal that shows where a run is: deck, job, set, cycle
// and the best R of the job so far.
#pragma once

#include <chrono>
#include <cstdio>
#include <functional>
#include <limits>
#include <string>

#include "run/run.hpp"

namespace zor::frontend {

// The line's text. `best_r` is NaN before the job's first cycle, `sets` 0 outside APID runs.
std::string progress_text(const std::string& deck, const Progress& p, int sets, float best_r);

// True when standard error is a terminal: only then is there a progress line.
bool stderr_is_terminal();

// Shows the line on `out` while it lives; console lines push it aside and it comes back with
// the next report. Attached to the run's progress (an earlier listener keeps being called).
class ProgressLine {
public:
    ProgressLine(Run& run, std::string deck, std::FILE* out);
    ~ProgressLine();
    ProgressLine(const ProgressLine&) = delete;
    ProgressLine& operator=(const ProgressLine&) = delete;

private:
    void on_progress(const Progress& p);
    void clear();

    Run& run_;
    std::string deck_;
    std::FILE* out_;
    std::function<void(const Progress&)> earlier_;
    std::function<void()> earlier_before_line_;
    int job_ = -1;
    int set_ = -1;
    float best_r_ = std::numeric_limits<float>::quiet_NaN();
    bool shown_ = false;
    std::chrono::steady_clock::time_point last_shown_{};
};

}  // namespace zor::frontend
