// Run summaries as JSON lines, and the final models kept for the pictures.
#include "report/run_record.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <string_view>
#include <utility>

#include <nlohmann/json.hpp>

namespace zor::report {
namespace {

// Listens to a run through two hooks that the recorder's constructor takes over and its destructor
// gives back. Progress reports add R values to a history that the sets of one job share, and the
// end of a unit turns that history and the run's model into a summary line and, for a refined
// unit, a final model. `open_` ties the two together: a start report sets it, the unit's end
// clears it, and without it a summary has no cycles and no R.
constexpr float NONE = std::numeric_limits<float>::quiet_NaN();

// A float as the shortest decimal that reads back as the same float, so that a summary shows
// 0.0123 and not the digits of its double; no value is null.
nlohmann::json number(float x)
{
    if (!std::isfinite(x))
        return nullptr;
    char text[32];
    // Formatting the float itself gives its shortest digits; strtod then picks the double nearest
    // to that text, which the JSON writer prints equally short. Widening x directly would print
    // the float's rounding error too.
    auto [end, ec] = std::to_chars(text, text + sizeof text, x);
    return std::strtod(std::string(text, end).c_str(), nullptr);
}

Status status_of(Outcome outcome)
{
    switch (outcome) {
    case Outcome::refined: return Status::refined;
    case Outcome::input_errors: return Status::input_errors;
    case Outcome::above_limit: return Status::above_limit;
    case Outcome::diverged: return Status::diverged;
    case Outcome::stopped: return Status::stopped;
    }
    return Status::refined;
}

}  // namespace

const char* status_text(Status s)
{
    switch (s) {
    case Status::refined: return "refined";
    case Status::input_errors: return "input errors";
    case Status::above_limit: return "above the agreement limit";
    case Status::diverged: return "diverged";
    case Status::stopped: return "stopped";
    }
    return "";
}

std::string summary_json(const UnitSummary& s)
{
    nlohmann::ordered_json j;
    j["deck"] = s.deck;
    j["job"] = s.job;
    j["title"] = s.title;
    // Outside APID runs both keys stay in the line as null, while `starts` and `start` are dropped
    // altogether.
    j["set"] = s.set > 0 ? nlohmann::ordered_json(s.set) : nlohmann::ordered_json(nullptr);
    j["sets"] = s.sets > 0 ? nlohmann::ordered_json(s.sets) : nlohmann::ordered_json(nullptr);
    j["cycles"] = s.cycles;
    if (s.starts > 0) {
        j["starts"] = s.starts;
        j["start"] = s.start;
    }
    j["converged"] = s.converged;
    j["R_first"] = number(s.r_first);
    j["R"] = number(s.r);
    j["SIGMA"] = number(s.sigma);
    j["RHO"] = number(s.rho);
    j["distances"] = s.distances;
    j["variables"] = s.variables;
    j["status"] = status_text(s.status);
    if (s.status == Status::input_errors)
        j["errors"] = s.errors;
    if (s.status == Status::stopped)
        j["message"] = s.message;
    if (s.vanishing_distances > 0)
        j["vanishing_distances"] = s.vanishing_distances;
    // Titles and messages come from cards, which may hold any byte.
    return j.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

RunRecorder::RunRecorder(Run& run, std::string deck, Wants wants)
    : run_(run), deck_(std::move(deck)), wants_(std::move(wants))
{
    // The recorder takes its own note before passing the report on. The lambdas hold `this`, so
    // recorders on the same run must be destroyed in the reverse order of their making.
    earlier_progress_ = std::exchange(run_.progress.listener, [this](const Progress& p) {
        on_progress(p);
        if (earlier_progress_)
            earlier_progress_(p);
    });
    earlier_unit_end_ = std::exchange(run_.unit_end, [this](const Run& r, const UnitEnd& end) {
        on_unit_end(end);
        if (earlier_unit_end_)
            earlier_unit_end_(r, end);
    });
}

RunRecorder::~RunRecorder()
{
    run_.progress.listener = std::move(earlier_progress_);
    run_.unit_end = std::move(earlier_unit_end_);
}

void RunRecorder::on_progress(const Progress& p)
{
    // A new job gets a new vector instead of a cleared one, because final models of the job before
    // still share the old one.
    if (p.job != history_job_ || !history_) {
        history_ = std::make_shared<std::vector<CyclePoint>>();
        history_job_ = p.job;
    }
    // Cycle 0 only opens the unit and adds no point. If set 1 left 12 points, set 2 begins at
    // index 12.
    if (p.cycle == 0) {
        open_ = true;
        unit_first_point_ = history_->size();
        unit_cycles_ = 0;
        return;
    }
    // Evaluations add points and applied shifts count cycles, so three evaluations with two shifts
    // between them give three points but `cycles` 2.
    if (p.shifted) {
        ++unit_cycles_;
        return;
    }
    history_->push_back({p.set, p.apid_cycle, p.cycle, run_.model.r_factor});
}

UnitSummary RunRecorder::summary(Status status, int job, int set) const
{
    const model::JobModel& m = run_.model;
    UnitSummary s;
    s.deck = deck_;
    s.job = job;
    s.title = model::trimmed(m.job_title.view());
    s.set = set;
    s.sets = set > 0 ? m.apid_sets : 0;
    if (set > 0 && m.method_present != 0) {
        s.starts = std::max(1, m.starts_per_set);
        s.start = m.kept_start;
    }
    s.status = status;
    s.distances = m.distance_count;
    s.variables = m.nv;
    // Without a point of its own the unit has no R yet, and the model's values could be those of
    // an earlier unit; they are then given as NaN, which the JSON shows as null.
    const bool evaluated = open_ && history_ && history_->size() > unit_first_point_;
    s.cycles = open_ ? unit_cycles_ : 0;
    s.r_first = evaluated ? (*history_)[unit_first_point_].r : NONE;
    s.r = evaluated ? m.r_factor : NONE;
    s.sigma = evaluated ? m.sigma : NONE;
    // RHO is a statistic of its own only with soft restrictions.
    s.rho = evaluated && m.nlinres != m.nhard ? m.rho : NONE;
    return s;
}

void RunRecorder::emit(const UnitSummary& s)
{
    if (wants_.summary_line)
        wants_.summary_line(summary_json(s));
}

void RunRecorder::on_unit_end(const UnitEnd& end)
{
    const Status status = status_of(end.outcome);
    const model::JobModel& m = run_.model;
    const int set = status == Status::input_errors || m.apid_sets <= 0 ? 0 : m.current_set;
    // Must come before summary(), which reads `open_`: a job given up for its input errors then
    // shows 0 cycles and no R.
    if (status == Status::input_errors)
        open_ = false;
    UnitSummary s = summary(status, run_.progress.job, set);
    s.converged = end.converged;
    s.errors = end.errors;
    s.message = end.message;
    if (status != Status::input_errors && open_)
        s.vanishing_distances = m.vanishing_distances;
    emit(s);
    // The flags go into the shared history, from this unit's first point on. Models kept from
    // earlier sets end before these points, while later ones of the job include them.
    if (status != Status::refined && open_ && history_)
        for (std::size_t i = unit_first_point_; i < history_->size(); ++i)
            (*history_)[i].given_up = true;
    if (wants_.final_models && status == Status::refined && history_) {
        FinalModel f;
        f.summary = s;
        f.job_cycles = history_;
        // Fixes the length now, as later sets append to the same vector: with 12 points from set 1
        // and 10 from set 2, their models count 12 and 22.
        f.cycle_count = history_->size();
        f.framework = framework_of(m);
        keep(std::move(f));
    }
    open_ = false;
    last_job_ = run_.progress.job;
}

void RunRecorder::keep(FinalModel f)
{
    const std::size_t most = wants_.most_final_models;
    // An odd limit favours the first half. With a limit of 5 and 8 models, 1 to 3 stay here, 7 and
    // 8 end up in the deque, and 4 to 6 are left out.
    if (most == 0 || final_models_.size() < (most + 1) / 2) {
        final_models_.push_back(std::move(f));
        return;
    }
    last_final_models_.push_back(std::move(f));
    if (last_final_models_.size() > most / 2) {
        last_final_models_.pop_front();
        ++left_out_;
    }
}

std::vector<FinalModel> RunRecorder::final_models() const
{
    std::vector<FinalModel> all = final_models_;
    all.insert(all.end(), last_final_models_.begin(), last_final_models_.end());
    return all;
}

void RunRecorder::stopped(const std::string& message)
{
    const model::JobModel& m = run_.model;
    int job = run_.progress.job;
    int set = 0;
    if (open_) {
        set = run_.progress.set;
    } else if (m.apid_sets > 0 && m.current_set > 1 && job == last_job_) {
        // Stopped while drawing the next set's coordinates.
        set = m.current_set;
    } else if (job <= last_job_) {
        // Stopped while reading a job the deck reader has not counted yet.
        job = last_job_ + 1;
    }
    UnitSummary s = summary(Status::stopped, job, set);
    s.message = message;
    emit(s);
    open_ = false;
}

}  // namespace zor::report
