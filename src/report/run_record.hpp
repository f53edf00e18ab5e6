// What a run leaves beside its own files: one summary per job or APID set, and the final
// models with the R of every cycle that led to them, for the pictures.
#pragma once

#include <array>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "run/run.hpp"
#include "report/framework.hpp"

namespace zor::report {

// How a job or set ended, as a summary names it.
enum class Status { refined, input_errors, above_limit, diverged, stopped };
const char* status_text(Status s);

// One job or APID set at its end. R, SIGMA and RHO without a value are NaN.
struct UnitSummary {
    std::string deck;
    int job = 0;
    std::string title;
    int set = 0;   // 0 outside APID runs
    int sets = 0;  // the APID sets of the job, 0 outside APID runs
    int cycles = 0;
    // An APID set of a job with a METHOD card: the starts it tried and the one kept; 0
    // otherwise, and then not in the summary.
    int starts = 0;
    int start = 0;
    bool converged = false;
    float r_first = 0.0f;  // R before cycle 1
    float r = 0.0f;
    float sigma = 0.0f;
    float rho = 0.0f;
    int distances = 0;
    int variables = 0;
    Status status = Status::refined;
    int errors = 0;       // fatal input errors
    std::string message;  // the stop's message
    int vanishing_distances = 0;  // distances of the last cycle that vanished
};

// The summary as one line of JSON, without its line end.
std::string summary_json(const UnitSummary& s);

// The R of one evaluation of the model.
struct CyclePoint {
    int set = 0;
    int apid_cycle = 0;
    int cycle = 0;
    float r = 0.0f;
    bool given_up = false;  // its set ended without a final model
};

// A final model: the R of every cycle of its job up to it (all sets and APID cycles: the
// first `cycle_count` of the job's cycles, which later sets share) and its framework.
struct FinalModel {
    UnitSummary summary;
    std::shared_ptr<const std::vector<CyclePoint>> job_cycles;
    std::size_t cycle_count = 0;
    Framework framework;
};

// Follows a run through its progress reports and the end of every job or set. Attached to
// the run for as long as it lives; an earlier listener keeps being called.
class RunRecorder {
public:
    struct Wants {
        std::function<void(const std::string&)> summary_line;  // a JSON line per unit
        bool final_models = false;                              // keep them for pictures
        // At most this many final models are kept (0: all), the first and the last half.
        std::size_t most_final_models = 0;
    };
    RunRecorder(Run& run, std::string deck, Wants wants);
    ~RunRecorder();
    RunRecorder(const RunRecorder&) = delete;
    RunRecorder& operator=(const RunRecorder&) = delete;

    // The run was stopped: the job or set it was in ends with the stop's message.
    void stopped(const std::string& message);
    // The final models kept, in the order of the run; those left out stood after the first
    // `first_final_models()` of them.
    std::vector<FinalModel> final_models() const;
    std::size_t first_final_models() const { return final_models_.size(); }
    std::size_t final_models_left_out() const { return left_out_; }

private:
    void on_progress(const Progress& p);
    void on_unit_end(const UnitEnd& end);
    UnitSummary summary(Status status, int job, int set) const;
    void emit(const UnitSummary& s);
    void keep(FinalModel f);

    Run& run_;
    std::string deck_;
    Wants wants_;
    std::function<void(const Progress&)> earlier_progress_;
    std::function<void(const Run&, const UnitEnd&)> earlier_unit_end_;

    bool open_ = false;    // a job or set has started and not ended
    int last_job_ = 0;     // the job of the last unit ended
    int history_job_ = 0;  // the job whose cycles `history_` holds
    std::shared_ptr<std::vector<CyclePoint>> history_;
    std::size_t unit_first_point_ = 0;  // where the open unit's cycles begin in history_
    int unit_cycles_ = 0;               // cycles of the open unit whose shifts were applied
    std::vector<FinalModel> final_models_;
    std::deque<FinalModel> last_final_models_;  // when not all are kept
    std::size_t left_out_ = 0;
};

}  // namespace zor::report
