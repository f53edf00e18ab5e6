// The run's picture: an R plot and a projection of the framework for every final model.
//
//   +-- panel ----------------------------------------------------------+
//   | JOB 1  TITLE, set 2 of 5: R ..., n cycles                          |
//   |  R |  .                 |  set 2   |    +------------+             |
//   |    |    ' .  .          |          |    |  T1   o    |  view along |
//   |    |          ' - - -   | - - -    |    |    \ /     |  the axis   |
//   |    +----------------------------- |    +------------+  that parts |
//   |                    cycle                               T atoms best|
//   +--------------------------------------------------------------------+
#include "report/run_picture.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <limits>
#include <string_view>

namespace zor::report {
namespace {

constexpr double WIDTH = 840;
constexpr double HEADER = 44;
constexpr double PANEL = 390;
constexpr double NOTE = 30;  // the row that says how many panels were left out
// R plot and projection areas, relative to a panel's top left corner.
constexpr double PLOT_LEFT = 70, PLOT_RIGHT = 440, PLOT_TOP = 50, PLOT_BOTTOM = 330;
constexpr double VIEW_LEFT = 490, VIEW_SIZE = 320, VIEW_TOP = 40;
constexpr float SMALLEST_R = 1.0E-6f;
// The room a label of the 9-point sans-serif font takes: its height and a generous advance
// per character.
constexpr double LABEL_HEIGHT = 9, LABEL_ADVANCE = 6;

// Colours of the R plot: CURRENT for points whose set equals the model's own, EARLIER for the
// other sets of the job.
const char* const CURRENT = "#1f4e9c";
const char* const EARLIER = "#a0a0a0";

// The format must hold exactly one conversion for a double. Output longer than 63 characters is
// cut off by snprintf, not written past the buffer.
std::string fmt(const char* format, double x)
{
    char text[64];
    std::snprintf(text, sizeof text, format, x);
    return text;
}

// Callers draw only finite places; a value that is not one still never reaches the file.
std::string num(double x) { return fmt("%.1f", std::isfinite(x) ? x : 0.0); }

// Card text may hold any byte; the picture keeps to printable ASCII.
std::string escaped(std::string_view text)
{
    std::string out;
    for (char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        // Bytes above 126 become a question mark whether char is signed or not: as negative values
        // they fail the first comparison, as large ones the second. A character of two UTF-8 bytes
        // therefore gives two question marks.
        default: out += c >= ' ' && c <= '~' ? c : '?';
        }
    }
    return out;
}

// The text is escaped here, so callers pass it raw. The extra attributes are inserted as they
// stand and must begin with a space, or they would run into the y attribute.
std::string text_at(double x, double y, std::string_view text, const char* extra = "")
{
    return "<text x=\"" + num(x) + "\" y=\"" + num(y) + "\"" + extra + ">" + escaped(text) +
           "</text>\n";
}

std::string line(double x1, double y1, double x2, double y2, const char* attributes)
{
    return "<line x1=\"" + num(x1) + "\" y1=\"" + num(y1) + "\" x2=\"" + num(x2) + "\" y2=\"" +
           num(y2) + "\" " + attributes + "/>\n";
}

std::string heading(const UnitSummary& s)
{
    std::string text = "JOB " + std::to_string(s.job) + "  " + s.title;
    // Set numbers count from 1; 0 stands for a job without sets and leaves this part out.
    if (s.set > 0)
        text += ", set " + std::to_string(s.set) + " of " + std::to_string(s.sets);
    text += std::isfinite(s.r) ? ":  R = " + fmt("%.6f", static_cast<double>(s.r)) : ":  R = -";
    text += ", " + std::to_string(s.cycles) + (s.cycles == 1 ? " cycle" : " cycles");
    if (s.converged)
        text += ", converged";
    return text;
}

// A step of 1, 2 or 5 times a power of ten that gives at most about eight ticks.
int tick_step(std::size_t count)
{
    int step = 1;
    for (int decade = 1;; decade *= 10)
        for (int f : {1, 2, 5}) {
            step = f * decade;
            if (static_cast<std::size_t>(step) * 8 >= count)
                return step;
        }
}

// R against the running number of the job's evaluations: one curve per pass of the cycle
// loop, on a logarithmic scale; set starts drawn solid and labelled, APID cycle starts dashed.
std::string r_plot(const FinalModel& f, double top)
{
    const std::vector<CyclePoint>& all = *f.job_cycles;
    const std::size_t count = std::min(f.cycle_count, all.size());
    std::string out = "<g class=\"r-plot\">\n";
    const double left = PLOT_LEFT, right = PLOT_RIGHT;
    const double y_top = top + PLOT_TOP, y_bottom = top + PLOT_BOTTOM;
    out += "<rect x=\"" + num(left) + "\" y=\"" + num(y_top) + "\" width=\"" + num(right - left) +
           "\" height=\"" + num(y_bottom - y_top) + "\" fill=\"none\" stroke=\"#000\"/>\n";
    out += text_at((left + right) / 2, y_bottom + 34, "cycles of the job, one pass after another",
                   " text-anchor=\"middle\"");
    out += text_at(left - 52, (y_top + y_bottom) / 2, "R", " text-anchor=\"middle\"");

    double low = 0, high = 0;
    bool any = false;
    for (std::size_t i = 0; i < count; ++i) {
        if (!std::isfinite(all[i].r))
            continue;
        const double e = std::log10(static_cast<double>(std::max(all[i].r, SMALLEST_R)));
        low = any ? std::min(low, e) : e;
        high = any ? std::max(high, e) : e;
        any = true;
    }
    if (!any) {
        out += text_at((left + right) / 2, (y_top + y_bottom) / 2, "no cycles",
                       " text-anchor=\"middle\"");
        return out + "</g>\n";
    }
    low = std::floor(low);
    high = std::max(std::ceil(high), low + 1);
    auto x_of = [&](std::size_t i) {
        return left + 10 + (right - left - 20) * (count > 1 ? double(i) / double(count - 1) : 0.5);
    };
    auto y_of = [&](float r) {
        const double e = std::log10(static_cast<double>(std::max(r, SMALLEST_R)));
        return y_bottom - (y_bottom - y_top) * (e - low) / (high - low);
    };

    for (int e = static_cast<int>(low); e <= static_cast<int>(high); ++e) {
        const double y = y_bottom - (y_bottom - y_top) * (e - low) / (high - low);
        out += line(left - 4, y, left, y, "stroke=\"#000\"");
        out += text_at(left - 6, y + 4, "1E" + std::to_string(e), " text-anchor=\"end\"");
    }
    const int step = tick_step(count);
    for (std::size_t i = 0; i < count; ++i)
        if ((i + 1) % static_cast<std::size_t>(step) == 0 || i == 0) {
            out += line(x_of(i), y_bottom, x_of(i), y_bottom + 4, "stroke=\"#000\"");
            out += text_at(x_of(i), y_bottom + 16, std::to_string(i + 1), " text-anchor=\"middle\"");
        }

    // Marks where a set or an APID cycle begins; a set without a final model is given up.
    auto set_label = [](const CyclePoint& p) {
        return "set " + std::to_string(p.set) + (p.given_up ? ", given up" : "");
    };
    for (std::size_t i = 1; i < count; ++i) {
        const double x = (x_of(i - 1) + x_of(i)) / 2;
        if (all[i].set != all[i - 1].set) {
            out += line(x, y_top, x, y_bottom, "class=\"set-mark\" stroke=\"#606060\"");
            out += text_at(x + 3, y_top + 12, set_label(all[i]), " font-size=\"9\"");
        } else if (all[i].apid_cycle != all[i - 1].apid_cycle) {
            out += line(x, y_top, x, y_bottom,
                        "class=\"apid-mark\" stroke=\"#606060\" stroke-dasharray=\"4,3\"");
        }
    }
    if (count > 0 && all[0].set > 0)
        out += text_at(x_of(0) + 3, y_top + 12, set_label(all[0]), " font-size=\"9\"");

    // One curve per pass; the model's own set stands out.
    std::string points;
    auto end_curve = [&](std::size_t i) {
        if (points.empty())
            return;
        const bool own = all[i].set == f.summary.set;
        out += std::string("<polyline class=\"r-curve\" fill=\"none\" stroke=\"") +
               (own ? CURRENT : EARLIER) + "\" points=\"" + points + "\"/>\n";
        points.clear();
    };
    for (std::size_t i = 0; i < count; ++i) {
        if (i > 0 && (all[i].set != all[i - 1].set || all[i].apid_cycle != all[i - 1].apid_cycle ||
                      all[i].cycle <= all[i - 1].cycle))
            end_curve(i - 1);
        if (!std::isfinite(all[i].r))
            continue;
        points += (points.empty() ? "" : " ") + num(x_of(i)) + "," + num(y_of(all[i].r));
    }
    if (count > 0)
        end_curve(count - 1);
    for (std::size_t i = 0; i < count; ++i) {
        if (!std::isfinite(all[i].r))
            continue;
        const bool own = all[i].set == f.summary.set;
        out += "<circle class=\"cycle\" cx=\"" + num(x_of(i)) + "\" cy=\"" + num(y_of(all[i].r)) +
               "\" r=\"2\" fill=\"" + (own ? CURRENT : EARLIER) + "\"><title>" +
               (all[i].set > 0 ? "set " + std::to_string(all[i].set) + ", " : std::string()) +
               (all[i].apid_cycle > 0 ? "APID cycle " + std::to_string(all[i].apid_cycle) + ", "
                                      : std::string()) +
               "R before cycle " + std::to_string(all[i].cycle) + ": " +
               fmt("%.6f", static_cast<double>(all[i].r)) + "</title></circle>\n";
    }
    return out + "</g>\n";
}

using Point3 = std::array<double, 3>;

double dot(const Point3& a, const Point3& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// The cell's edge vectors in an orthonormal frame (a along x, b in the xy plane); false for
// a cell that has no such frame.
bool cell_axes(const std::array<float, 6>& cell, std::array<Point3, 3>& axes)
{
    const double a = cell[0], b = cell[1], c = cell[2];
    const double ca = std::cos(double(cell[3])), cb = std::cos(double(cell[4]));
    const double cg = std::cos(double(cell[5])), sg = std::sin(double(cell[5]));
    if (!(a > 0 && b > 0 && c > 0) || !(std::fabs(sg) > 1e-6))
        return false;
    // The y and z parts of the unit vector along c follow from its angles with a and b. With three
    // angles of 120 degrees cy is about -0.866 and cz2 is 0 up to rounding: the axes lie in one
    // plane and the cell is refused. The negated comparisons here and above refuse NaN too.
    const double cy = (ca - cb * cg) / sg;
    const double cz2 = 1 - cb * cb - cy * cy;
    if (!(cz2 > 1e-12))
        return false;
    axes = {Point3{a, 0, 0}, Point3{b * cg, b * sg, 0}, Point3{c * cb, c * cy, c * std::sqrt(cz2)}};
    for (const Point3& p : axes)
        for (double x : p)
            if (!std::isfinite(x))
                return false;
    return true;
}

using Point2 = std::array<double, 2>;

// A view along cell axis k: u and v span the picture plane, v pointing down the page.
struct View {
    std::size_t k = 0;
    Point3 u{}, v{};
};

View view_along(const std::array<Point3, 3>& axes, std::size_t k)
{
    const Point3& e0 = axes[k];
    const Point3& first = axes[(k + 1) % 3];
    const double len = std::sqrt(dot(e0, e0));
    const Point3 e{e0[0] / len, e0[1] / len, e0[2] / len};
    // u: the first other axis without its part along the view; v completes the frame.
    Point3 u{first[0] - dot(first, e) * e[0], first[1] - dot(first, e) * e[1],
             first[2] - dot(first, e) * e[2]};
    const double ul = std::sqrt(dot(u, u));
    u = {u[0] / ul, u[1] / ul, u[2] / ul};
    const Point3 v{e[1] * u[2] - e[2] * u[1], e[2] * u[0] - e[0] * u[2], e[0] * u[1] - e[1] * u[0]};
    return {k, u, v};
}

Point2 project(const View& view, const std::array<Point3, 3>& axes, const model::Vec3& x)
{
    Point3 p{};
    for (std::size_t c = 0; c < 3; ++c)
        p[c] = double(x[0]) * axes[0][c] + double(x[1]) * axes[1][c] + double(x[2]) * axes[2][c];
    return {dot(p, view.u), -dot(p, view.v)};
}

// The axis along which the T atoms stand farthest apart in projection: the smallest distance
// between two of them is largest. Ties go to the shorter axis.
View best_view(const Framework& f, const std::array<Point3, 3>& axes)
{
    std::array<std::size_t, 3> order{0, 1, 2};
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return f.cell[a] < f.cell[b]; });
    View best = view_along(axes, order[0]);
    double best_gap = -1;  // squared
    for (std::size_t k : order) {
        const View view = view_along(axes, k);
        std::vector<Point2> t;
        for (const PictureAtom& a : f.atoms)
            if (a.tetrahedral)
                t.push_back(project(view, axes, a.xyz));
        // Squared gaps; an axis is given up as soon as it cannot do better.
        double gap = std::numeric_limits<double>::infinity();
        for (std::size_t i = 0; i < t.size() && gap > best_gap + 1e-6; ++i)
            for (std::size_t j = i + 1; j < t.size(); ++j) {
                const double dx = t[i][0] - t[j][0], dy = t[i][1] - t[j][1];
                gap = std::min(gap, dx * dx + dy * dy);
            }
        if (gap > best_gap + 1e-6) {
            best = view;
            best_gap = gap;
        }
    }
    return best;
}

// A bond of the whole cell in the pieces that lie in the cell: up to the edge it leaves by,
// and on from the opposite edge to the image it reaches.
std::vector<PictureBond> within_cell(const PictureBond& b)
{
    // A bond spans a cell at most; anything else is drawn as it is, or not at all.
    constexpr float LONGEST = 2.0f;
    std::vector<float> cuts{0.0f, 1.0f};
    for (std::size_t c = 0; c < 3; ++c) {
        const float from = b.from[c], to = b.to[c];
        if (!(std::fabs(to - from) <= LONGEST && std::fabs(from) <= LONGEST))
            return {b};
        const float lo = std::min(from, to), hi = std::max(from, to);
        for (float m = std::floor(lo) + 1; m < hi; m += 1)
            cuts.push_back((m - from) / (to - from));
    }
    std::sort(cuts.begin(), cuts.end());
    auto at = [&](float t) {
        model::Vec3 p{};
        for (std::size_t c = 0; c < 3; ++c)
            p[c] = b.from[c] + t * (b.to[c] - b.from[c]);
        return p;
    };
    std::vector<PictureBond> pieces;
    for (std::size_t i = 0; i + 1 < cuts.size(); ++i) {
        if (!(cuts[i + 1] - cuts[i] > 1e-6f))
            continue;
        const model::Vec3 mid = at((cuts[i] + cuts[i + 1]) / 2);
        model::Vec3 p = at(cuts[i]), q = at(cuts[i + 1]);
        for (std::size_t c = 0; c < 3; ++c) {
            const float n = std::floor(mid[c]);
            p[c] -= n;
            q[c] -= n;
        }
        pieces.push_back({p, q});
    }
    return pieces;
}

struct Box {
    double x0, y0, x1, y1;
    bool overlaps(const Box& o) const { return x0 < o.x1 && o.x0 < x1 && y0 < o.y1 && o.y0 < y1; }
};

// The framework seen along the cell axis that separates its T atoms best: the cell's outline
// in that view, the T-O bonds, the atoms and the labels of the T atoms that have room.
std::string projection(const Framework& f, double top)
{
    std::string out = "<g class=\"projection\">\n";
    std::array<Point3, 3> axes;
    if (!cell_axes(f.cell, axes)) {
        out += text_at(VIEW_LEFT + VIEW_SIZE / 2, top + VIEW_TOP + VIEW_SIZE / 2, "no cell",
                       " text-anchor=\"middle\"");
        return out + "</g>\n";
    }
    const View view = best_view(f, axes);
    const std::size_t k = view.k;
    const model::Vec3 first_axis = [&] {
        model::Vec3 x{};
        x[(k + 1) % 3] = 1;
        return x;
    }();
    model::Vec3 both_axes = first_axis;
    both_axes[(k + 2) % 3] = 1;
    model::Vec3 second_axis{};
    second_axis[(k + 2) % 3] = 1;
    const std::vector<Point2> corners{project(view, axes, {}), project(view, axes, first_axis),
                                      project(view, axes, both_axes),
                                      project(view, axes, second_axis)};
    std::vector<Point2> at;
    for (const PictureAtom& a : f.atoms)
        at.push_back(project(view, axes, a.xyz));
    std::vector<PictureBond> bonds;
    for (const PictureBond& b : f.bonds) {
        if (!f.whole_cell) {
            bonds.push_back(b);
            continue;
        }
        const std::vector<PictureBond> pieces = within_cell(b);
        bonds.insert(bonds.end(), pieces.begin(), pieces.end());
    }

    double x0 = corners[0][0], x1 = x0, y0 = corners[0][1], y1 = y0;
    auto extend = [&](const Point2& p) {
        if (!std::isfinite(p[0]) || !std::isfinite(p[1]))
            return;
        x0 = std::min(x0, p[0]);
        x1 = std::max(x1, p[0]);
        y0 = std::min(y0, p[1]);
        y1 = std::max(y1, p[1]);
    };
    for (const auto& p : corners)
        extend(p);
    for (const auto& p : at)
        extend(p);
    for (const PictureBond& b : bonds)
        extend(project(view, axes, b.to));
    const double margin = 16;
    const double scale = (VIEW_SIZE - 2 * margin) / std::max({x1 - x0, y1 - y0, 1e-6});
    auto sx = [&](const Point2& p) {
        return VIEW_LEFT + margin + (p[0] - x0) * scale + (VIEW_SIZE - 2 * margin - (x1 - x0) * scale) / 2;
    };
    auto sy = [&](const Point2& p) {
        return top + VIEW_TOP + margin + (p[1] - y0) * scale +
               (VIEW_SIZE - 2 * margin - (y1 - y0) * scale) / 2;
    };
    auto shown = [&](const Point2& p) { return std::isfinite(sx(p)) && std::isfinite(sy(p)); };
    if (!std::all_of(corners.begin(), corners.end(), shown)) {
        out += text_at(VIEW_LEFT + VIEW_SIZE / 2, top + VIEW_TOP + VIEW_SIZE / 2,
                       "no view of this cell", " text-anchor=\"middle\"");
        return out + "</g>\n";
    }

    std::string outline;
    for (const auto& p : corners)
        outline += (outline.empty() ? "" : " ") + num(sx(p)) + "," + num(sy(p));
    out += "<polygon class=\"cell\" fill=\"none\" stroke=\"#808080\" points=\"" + outline + "\"/>\n";
    const char* names[] = {"a", "b", "c"};
    out += text_at(VIEW_LEFT + VIEW_SIZE / 2, top + VIEW_TOP + VIEW_SIZE + 14,
                   std::string("view along ") + names[k], " text-anchor=\"middle\"");

    for (const PictureBond& b : bonds) {
        const Point2 p = project(view, axes, b.from);
        const Point2 q = project(view, axes, b.to);
        if (shown(p) && shown(q))
            out += line(sx(p), sy(p), sx(q), sy(q), "class=\"bond\" stroke=\"#303030\"");
    }
    std::vector<Box> labels;
    for (std::size_t i = 0; i < f.atoms.size(); ++i) {
        const PictureAtom& a = f.atoms[i];
        if (!shown(at[i]))
            continue;
        out += "<circle class=\"atom" + std::string(a.tetrahedral ? " t-atom" : "") + "\" cx=\"" +
               num(sx(at[i])) + "\" cy=\"" + num(sy(at[i])) + "\" r=\"" +
               (a.tetrahedral ? "4" : "2.5") + "\" fill=\"" +
               (a.tetrahedral ? "#1f4e9c" : "#d03030") + "\"><title>" + escaped(a.label) +
               "</title></circle>\n";
        // Images of an atom carry its label too: only the deck's own atoms are named, and a
        // label that would cover one already written is left out.
        if (!(a.tetrahedral && a.labelled))
            continue;
        const double x = sx(at[i]) + 5, y = sy(at[i]) - 5;
        const Box box{x, y - LABEL_HEIGHT, x + LABEL_ADVANCE * double(a.label.size()), y + 2};
        if (std::any_of(labels.begin(), labels.end(),
                        [&](const Box& placed) { return placed.overlaps(box); }))
            continue;
        labels.push_back(box);
        out += text_at(x, y, a.label, " class=\"label\" font-size=\"9\"");
    }
    return out + "</g>\n";
}

}  // namespace

std::string run_picture_svg(const std::string& name, const std::vector<FinalModel>& models,
                            std::size_t left_out, std::size_t left_out_after)
{
    const double note = left_out > 0 ? NOTE : 0;
    const double height = HEADER + note + PANEL * double(std::max<std::size_t>(models.size(), 1));
    std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    out += "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + num(WIDTH) + "\" height=\"" +
           num(height) + "\" viewBox=\"0 0 " + num(WIDTH) + " " + num(height) +
           "\" font-family=\"sans-serif\" font-size=\"11\">\n";
    out += "<rect width=\"100%\" height=\"100%\" fill=\"#fff\"/>\n";
    out += text_at(16, 26, "ZOR76 run " + name, " font-size=\"15\" font-weight=\"bold\"");
    if (models.empty())
        out += text_at(16, HEADER + 30, "No job or set of this run reached a final model.");
    for (std::size_t i = 0; i < models.size(); ++i) {
        const double top = HEADER + PANEL * double(i) + (i >= left_out_after ? note : 0);
        if (note > 0 && i == left_out_after)
            out += text_at(16, top - NOTE / 2 + 4,
                           std::to_string(left_out) + " more final models of this run are left "
                           "out here: the picture shows the first " +
                               std::to_string(left_out_after) + " and the last " +
                               std::to_string(models.size() - left_out_after) + ".",
                           " class=\"left-out\" font-style=\"italic\"");
        out += "<g class=\"panel\">\n";
        if (i > 0)
            out += line(0, top, WIDTH, top, "stroke=\"#c0c0c0\"");
        out += text_at(16, top + 22, heading(models[i].summary), " font-weight=\"bold\"");
        out += r_plot(models[i], top);
        out += projection(models[i].framework, top);
        out += "</g>\n";
    }
    return out + "</svg>\n";
}

}  // namespace zor::report
