// An interrupted framework (an oxygen bonded to one T atom, a T atom with two or three
// oxygens) as SYMEQ and DISTAN cards: the connection table of the symmetry generation
// needs four oxygens and four T' atoms in every row, and a TETCON card cannot leave a T'
// out, so the deck gives its distances one by one.
#include "exchange/framework_distances.hpp"

#include <cmath>
#include <numeric>

#include "exchange/site_symmetry.hpp"
#include "model/job_model.hpp"

namespace zor::exchange {
namespace {

// The translation of coordinate r of an image as numerator and denominator of a SYMEQ card.
std::pair<int, int> translation(const Image& image, int r)
{
    const int numerator = image.op.tran[r] + gemmi::Op::DEN * image.shift[r];
    const int g = std::gcd(std::abs(numerator), gemmi::Op::DEN);
    return {numerator / g, gemmi::Op::DEN / g};
}

// A SYMEQ card writes a translation as one digit or as a fraction of two.
bool writable(const Image& image)
{
    for (int r = 0; r < 3; ++r) {
        const auto [p, q] = translation(image, r);
        if (std::abs(p) > 9 || q > 9)
            return false;
    }
    return true;
}

// The operator of an image as the operator text of a SYMEQ card writes it.
std::string operator_text(const Image& image)
{
    std::string text;
    for (int r = 0; r < 3; ++r) {
        std::string field;
        for (int c = 0; c < 3; ++c) {
            const int k = image.op.rot[r][c] / gemmi::Op::DEN;
            if (k == 0)
                continue;
            field += k < 0 ? "-" : (field.empty() ? "" : "+");
            if (std::abs(k) > 1)
                field += std::to_string(std::abs(k));
            field += "XYZ"[c];
        }
        const auto [p, q] = translation(image, r);
        if (p != 0) {
            field += (p < 0 ? "-" : "+") + std::to_string(std::abs(p));
            if (q != 1)
                field += "/" + std::to_string(q);
        }
        text += (r == 0 ? "" : ",") + field;
    }
    return text;
}

Image moved(Image image, const std::array<int, 3>& by)
{
    for (int c = 0; c < 3; ++c) {
        image.shift[c] += by[c];
        image.xyz[c] += by[c];
    }
    return image;
}

class Writer {
public:
    explicit Writer(const Structure& s) : s_(s) {}

    ExplicitDistances run()
    {
        for (const Site& t : s_.sites)
            if (!t.oxygen)
                tetrahedron(t);
        return out_;
    }

private:
    // The label of an image: the deck atom itself, a SYMEQ atom made before, or a new one.
    std::string label_of(const Site& parent, const Image& image)
    {
        if (distance(s_.cell, image.xyz, parent.xyz) < 1e-4)
            return parent.label;
        for (std::size_t i = 0; i < made_.size(); ++i)
            if (out_.atoms[i].parent == parent.label &&
                distance(s_.cell, image.xyz, made_[i]) < 1e-4)
                return out_.atoms[i].label;
        std::string label;
        do
            label = "S" + std::to_string(++number_);
        while (taken(label));
        out_.atoms.push_back({parent.label, label, operator_text(image)});
        made_.push_back(image.xyz);
        return label;
    }

    bool taken(const std::string& label) const
    {
        for (const Site& site : s_.sites)
            if (site.label == label)
                return true;
        return false;
    }

    // The distance between two images, moved together by a whole cell where a translation
    // of one would not fit a SYMEQ card (11/6, say): the distance is the same.
    void add(const Site& a, const Image& ia, const Site& b, const Image& ib, float value,
             float weight)
    {
        for (int i : {0, -1, 1})
            for (int j : {0, -1, 1})
                for (int k : {0, -1, 1}) {
                    const Image ma = moved(ia, {i, j, k});
                    const Image mb = moved(ib, {i, j, k});
                    if (!writable(ma) || !writable(mb))
                        continue;
                    out_.distances.push_back({label_of(a, ma), label_of(b, mb), value, weight});
                    return;
                }
        fail("the distance " + a.label + "-" + b.label + " cannot be written on SYMEQ cards");
    }

    void tetrahedron(const Site& t)
    {
        struct Neighbour {
            const Site* site;
            Image image;
        };
        const Image self{t.xyz, gemmi::Op::identity(), {0, 0, 0}};
        std::vector<Neighbour> oxygens;
        for (const Site& o : s_.sites)
            if (o.oxygen)
                for (const Image& image :
                     images_with_operators(s_.cell, s_.ops, o.xyz, t.xyz, t.cutoff))
                    oxygens.push_back({&o, image});
        const float d = t.bond;
        for (const Neighbour& o : oxygens)
            add(t, self, *o.site, o.image, d, BONDIS_WEIGHTS[0]);
        // The edge of a regular tetrahedron of two bonds of the T atom.
        const float edge = std::sqrt(d * d + d * d + 0.6666667f * d * d);
        for (std::size_t i = 0; i < oxygens.size(); ++i)
            for (std::size_t j = i + 1; j < oxygens.size(); ++j)
                add(*oxygens[i].site, oxygens[i].image, *oxygens[j].site, oxygens[j].image, edge,
                    BONDIS_WEIGHTS[1]);
        const float cosine = std::cos(REFERENCE_ANGLE * model::DEG_TO_RAD);
        for (const Neighbour& o : oxygens)
            for (const Site& outer : s_.sites) {
                if (outer.oxygen)
                    continue;
                for (const Image& image : images_with_operators(s_.cell, s_.ops, outer.xyz,
                                                                o.image.xyz, outer.cutoff)) {
                    if (distance(s_.cell, image.xyz, t.xyz) < 1e-3)
                        continue;
                    const float d2 = outer.bond;
                    const float tt = std::sqrt(d2 * d2 + d * d - 2 * d * d2 * cosine);
                    add(t, self, outer, image, tt, BONDIS_WEIGHTS[2]);
                }
            }
    }

    const Structure& s_;
    ExplicitDistances out_;
    std::vector<Xyz> made_;
    int number_ = 0;
};

}  // namespace

ExplicitDistances framework_distances(const Structure& s) { return Writer(s).run(); }

}  // namespace zor::exchange
