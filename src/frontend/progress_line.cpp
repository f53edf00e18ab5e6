// The progress line of a run on the terminal.
#include "frontend/progress_line.hpp"

#include <sys/ioctl.h>
#include <unistd.h>

#include <cmath>
#include <utility>

namespace zor::frontend {
namespace {

// Redrawn at most this often within a set: a small deck cycles faster than a terminal shows.
constexpr auto REDRAW = std::chrono::milliseconds(100);

std::size_t terminal_width(std::FILE* out)
{
    winsize size{};
    // A width of 0 or 1 counts as unknown: on_progress subtracts one column, so 0 would wrap to a
    // huge unsigned number. When `out` is no terminal, ioctl fails and 80 is used.
    if (ioctl(fileno(out), TIOCGWINSZ, &size) == 0 && size.ws_col > 1)
        return size.ws_col;
    return 80;
}

}  // namespace

std::string progress_text(const std::string& deck, const Progress& p, int sets, float best_r)
{
    std::string text = deck + ": job " + std::to_string(p.job);
    if (p.set > 0) {
        text += ", set " + std::to_string(p.set);
        if (sets > 0)
            text += " of " + std::to_string(sets);
    }
    if (p.apid_cycle > 0)
        text += ", APID cycle " + std::to_string(p.apid_cycle);
    if (p.cycle > 0)
        text += ", cycle " + std::to_string(p.cycle);
    if (std::isfinite(best_r)) {
        char r[32];
        std::snprintf(r, sizeof r, "%.6f", static_cast<double>(best_r));
        text += ", best R ";
        text += r;
    }
    return text;
}

bool stderr_is_terminal() { return isatty(STDERR_FILENO) == 1; }

ProgressLine::ProgressLine(Run& run, std::string deck, std::FILE* out)
    : run_(run), deck_(std::move(deck)), out_(out)
{
    // The callback holds `this` and reads earlier_ only when called, so it finds the listener that
    // exchange has handed back. The object must stay at its address, hence no copying.
    earlier_ = std::exchange(run_.progress.listener, [this](const Progress& p) {
        on_progress(p);
        if (earlier_)
            earlier_(p);
    });
    earlier_before_line_ = std::exchange(run_.console.before_line, [this] {
        clear();
        if (earlier_before_line_)
            earlier_before_line_();
    });
}

ProgressLine::~ProgressLine()
{
    // Erase while out_ is still ours, then put the earlier callbacks back; the installed ones
    // point into this object. Nested lines must therefore end in reverse order of their making.
    clear();
    run_.progress.listener = std::move(earlier_);
    run_.console.before_line = std::move(earlier_before_line_);
}

void ProgressLine::clear()
{
    if (!shown_)
        return;
    // Back to the first column, then erase to the end of the row.
    std::fputs("\r\033[K", out_);
    std::fflush(out_);
    shown_ = false;
}

void ProgressLine::on_progress(const Progress& p)
{
    const bool new_unit = p.job != job_ || p.set != set_;
    if (p.job != job_)
        best_r_ = std::numeric_limits<float>::quiet_NaN();
    job_ = p.job;
    set_ = p.set;
    const float r = run_.model.r_factor;
    // The negated comparison also accepts the first value, when best_r_ is NaN. From NaN, 0.31 is
    // taken, a later 0.35 is not, and 0.28 is.
    if (p.cycle > 0 && std::isfinite(r) && !(best_r_ <= r))
        best_r_ = r;
    const auto now = std::chrono::steady_clock::now();
    // A skipped report has already updated best_r_, so the next redraw shows it. A new job or set,
    // or a line just cleared, is drawn at once.
    if (!new_unit && shown_ && now - last_shown_ < REDRAW)
        return;
    std::string text = progress_text(deck_, p, run_.model.apid_sets, best_r_);
    // One column stays free, 79 of 80, so the text cannot wrap: the carriage return only reaches
    // the start of the current row.
    const std::size_t width = terminal_width(out_) - 1;
    if (text.size() > width)
        text.resize(width);
    std::fputs(("\r" + text + "\033[K").c_str(), out_);
    std::fflush(out_);
    shown_ = true;
    last_shown_ = now;
}

}  // namespace zor::frontend
