// The undithered matching: the nearest rows, with the picture's chroma and
// its neighbours' lightness order kept.

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

#include "import/match_internal.hpp"

namespace quorvane {

namespace {

// The nearest rows, undithered, judged by two independent measures at once,
// with the picture's colourfulness kept near the photo's and the order of
// lightness between neighbours kept where a near row allows.
//
// A cell's distance to a row is its CAM02-UCS distance plus half its
// CIEDE2000 (either alone wins on its own measure and loses on the other),
// plus a little for the chroma the row has beyond the cell's: both measures
// forgive a tan tabby drawn in orange, which the eye does not.
// Where a photo's colours fall between the palette's greys and its vivid
// rows (a dusk sky), nearest rows make the picture far more colourful than
// the photo; a term in the row's chroma, its weight found by bisection, brings
// the picture's mean chroma back to the band's edge, as long as the rows stay
// near the cells. Neighbours far apart in lightness then pay for each pair
// whose order their rows reverse or flatten, settled a cell at a time. Where
// the picture then loses the hues of more colourful cells than the nearest
// rows by CIEDE2000 would, or makes dull cells vivid, the cells that do pay a
// penalty, raised until it keeps within both.
constexpr double kDeltaShare = 0.5, kChromaExcess = 0.06;
// Photos this dull are greys: nothing to keep.
constexpr double kDullPhoto = 4, kChromaLow = 0.75, kChromaHigh = 1.3;
// How much farther, on average, the chosen rows may lie than the nearest.
constexpr double kChromaCost = 0.15;
constexpr double kFirstWeight = 0.01, kLastWeight = 1000;
// Either way a colour keeps to the greys and the rows this near its hue: a
// row off it counts as this vivid, so a dull green is not made a dull teal.
constexpr double kVividHue = std::numbers::pi / 4, kOffHue = 150;
constexpr int kBisections = 10;
// Cells this far apart in lightness (CIELAB L) should keep their order; a
// pair that does not costs this much distance. The grey rows stand far
// apart, so a grey pays less: a step to the next grey costs it more. So do
// the dull colours near them, up to this chroma.
constexpr double kOrderApart = 8, kOrderCost = 6, kGreyOrderCost = 2, kDull = 20;
constexpr int kOrderPasses = 4;
constexpr double kNever = 1e9;
// Neighbours this near (CIEDE2000) are one flat area, where the area does
// not run on into a gradient: one row for all of it.
constexpr double kFlat = 1;
// Flat areas side by side (through a cell or two of their edge) whose
// lightness differs by more than kOrderApart keep their order too, or pay
// kAreaOrder of a cell's order cost for each cell of the smaller: two
// stripes taking one row lose their shape.
constexpr double kAreaOrder = 0.5;
constexpr int kAreaReach = 2;
// A colourful cell (chroma above kColourful) loses its hue on a row more than
// kHueKept away, or grey; a dull one (chroma under kDullCell) is made vivid
// by a row more colourful than twice its chroma plus kDullPlus. CAM02-UCS
// alone draws green grass in the olive row and slate storm clouds in electric
// blue. A picture may lose the hue of kHueSlack more of its colourful cells
// than the nearest rows by CIEDE2000 lose, and make kDullShare of its dull
// cells vivid; beyond either, each such cell pays a penalty, doubled from
// kFirstPenalty while the picture keeps too few or until kLastPenalty.
constexpr double kColourful = 20, kHueKept = std::numbers::pi / 10, kGreyRow = 5;
constexpr double kDullCell = 25, kDullPlus = 15;
constexpr double kHueSlack = 0.08, kDullShare = 0.015;
constexpr double kFirstPenalty = 1, kLastPenalty = 32;
// Below this lightness the rows near a dark colour are the vivid dark ones:
// a dark dull green whose nearest row keeps its hue, and no duller row does,
// keeps to it.
constexpr double kDark = 25;

bool KeepsHue(const Lab& colour, const Lab& row) {
  return row.chroma >= kGreyRow && HueApart(colour, row) <= kHueKept;
}
}  // namespace

void NearestKeepingChroma(const Choices& choices, const CellColours& cells, const CellMask& padding,
                          Chosen& chosen) {
  const Targets& t = choices.targets;
  const std::size_t count = choices.rows.size();
  std::vector<int> shown;
  std::vector<double> distances;  // each cell's to each row
  // Whether a row loses a colourful cell's hue, or makes a dull cell vivid.
  constexpr unsigned char kLost = 1, kMadeVivid = 2;
  std::vector<unsigned char> flags;
  std::vector<Lab> labs;           // the cells'
  std::vector<double> row_chroma;  // each row's chroma as the chroma term sees it for the cell
  double source = 0;
  int colourful = 0, dull_cells = 0, lost_by_nearest = 0;
  // Greys keep to the grey rows where any is allowed.
  const bool greys = std::any_of(choices.rows.begin(), choices.rows.end(),
                                 [&](int r) { return t.lab[r].chroma < kGrey; });
  for (int n = 0; n < kCellCount; ++n) {
    if (padding[n]) continue;
    shown.push_back(n);
    const Lab lab = ToLab(cells[n]);
    const Ucs ucs = ToUcs(cells[n]);
    source += lab.chroma;
    labs.push_back(lab);
    const Lab& near = t.lab[choices.NearestCiede2000(cells[n], choices.rows)];
    bool held = lab.l >= kDark || !KeepsHue(lab, near);
    for (int r : choices.rows)
      held = held || (KeepsHue(lab, t.lab[r]) && t.lab[r].chroma <= 2 * lab.chroma + kDullPlus);
    const bool is_colourful = lab.chroma > kColourful, is_dull = lab.chroma < kDullCell && held;
    if (is_colourful) {
      ++colourful;
      lost_by_nearest += !KeepsHue(lab, near);
    }
    dull_cells += is_dull;
    for (int r : choices.rows) {
      const Ucs& q = t.ucs[r];
      const Lab& row = t.lab[r];
      const double dj = ucs.j - q.j, da = ucs.a - q.a, db = ucs.b - q.b;
      const bool off_grey = greys && lab.chroma < kGrey && row.chroma >= kGrey;
      distances.push_back(std::sqrt(dj * dj + da * da + db * db) +
                          kDeltaShare * std::sqrt(Delta2000Squared(lab, row)) +
                          kChromaExcess * std::max(0.0, row.chroma - lab.chroma) +
                          (off_grey ? kNever : 0));
      flags.push_back((is_colourful && !KeepsHue(lab, row) ? kLost : 0) |
                      (is_dull && row.chroma > 2 * lab.chroma + kDullPlus ? kMadeVivid : 0));
      row_chroma.push_back(GoesWith(lab, row, kVividHue) ? row.chroma : -kOffHue);
    }
  }
  const std::size_t cells_shown = shown.size();
  if (cells_shown == 0) return;
  const int lost_allowed = lost_by_nearest + int(kHueSlack * colourful);
  const int vivid_allowed = int(kDullShare * dull_cells);

  std::vector<int> pick(cells_shown);  // index into choices.rows
  // Cells by slot into `shown`; each shown cell within `reach` of cell k
  // (up to four, side by side, for reach 0), in the same order every time.
  std::vector<int> slot(kCellCount, -1);
  for (std::size_t k = 0; k < cells_shown; ++k) slot[shown[k]] = int(k);
  auto near_cells = [&](int k, int reach, auto&& visit) {
    const int n = shown[k], x = n % kColumns, y = n / kColumns;
    auto at = [&](int dx, int dy) {
      const int nx = x + dx, ny = y + dy;
      if (nx < 0 || nx >= kColumns || ny < 0 || ny >= kRows) return;
      if (const int m = slot[kColumns * ny + nx]; m >= 0) visit(m);
    };
    if (reach == 0) {
      for (const auto& [dx, dy] : {std::pair{1, 0}, {-1, 0}, {0, 1}, {0, -1}}) at(dx, dy);
      return;
    }
    for (int dy = -reach; dy <= reach; ++dy)
      for (int dx = -reach; dx <= reach; ++dx) at(dx, dy);
  };
  // Whether a row of lightness l for cell k keeps its order against cell m's row.
  auto keeps_order = [&](int k, int m, double l) {
    const double other = t.lab[choices.rows[pick[m]]].l;
    return labs[k].l > labs[m].l ? l > other : l < other;
  };
  // The neighbours far apart in lightness.
  std::vector<std::array<int, 4>> apart(cells_shown);
  std::vector<int> apart_count(cells_shown, 0);
  for (std::size_t k = 0; k < cells_shown; ++k)
    near_cells(int(k), 0, [&](int m) {
      if (std::abs(labs[k].l - labs[m].l) > kOrderApart) apart[k][apart_count[k]++] = m;
    });

  std::vector<double> order_cost(cells_shown);
  for (std::size_t k = 0; k < cells_shown; ++k)
    order_cost[k] =
        kGreyOrderCost + (kOrderCost - kGreyOrderCost) * std::min(1.0, labs[k].chroma / kDull);
  double hue_penalty = 0, dull_penalty = 0;
  // Row i's cost for cell k beyond its distance: the chroma term (off its hue
  // a row is as vivid as kOffHue when the weight favours dull rows, and no
  // help when it favours vivid ones) and the penalties.
  auto term = [&](std::size_t k, std::size_t i, double weight) {
    const unsigned char f = flags[k * count + i];
    const double penalty = (f & kLost ? hue_penalty : 0) + (f & kMadeVivid ? dull_penalty : 0);
    const double vivid = row_chroma[k * count + i];
    if (vivid >= 0) return penalty + weight * vivid;
    return penalty + (weight > 0 ? weight * kOffHue : 0.0);
  };
  // The rows for one chroma weight; returns the summed row chroma.
  double final_weight = 0;  // the last match's
  auto match = [&](double weight) {
    final_weight = weight;
    for (std::size_t k = 0; k < cells_shown; ++k) {
      const double* d = &distances[k * count];
      std::size_t best = 0;
      double best_cost = d[0] + term(k, 0, weight);
      for (std::size_t i = 1; i < count; ++i) {
        const double c = d[i] + term(k, i, weight);
        if (c < best_cost) best = i, best_cost = c;
      }
      pick[k] = int(best);
    }
    // A pass that moves no cell leaves the rest nothing to do.
    bool moved = true;
    for (int pass = 0; pass < kOrderPasses && moved; ++pass) {
      moved = false;
      for (std::size_t k = 0; k < cells_shown; ++k) {
        if (apart_count[k] == 0) continue;
        const double* d = &distances[k * count];
        std::size_t best = 0;
        double best_cost = 1e300;
        for (std::size_t i = 0; i < count; ++i) {
          const double l = t.lab[choices.rows[i]].l;
          double c = d[i] + term(k, i, weight);
          for (int a = 0; a < apart_count[k]; ++a)
            if (!keeps_order(int(k), apart[k][a], l)) c += order_cost[k];
          if (c < best_cost) best = i, best_cost = c;
        }
        moved = moved || pick[k] != int(best);
        pick[k] = int(best);
      }
    }
    double sum = 0;
    for (std::size_t k = 0; k < cells_shown; ++k) sum += t.lab[choices.rows[pick[k]]].chroma;
    return sum;
  };
  auto distance = [&] {
    double sum = 0;
    for (std::size_t k = 0; k < cells_shown; ++k) sum += distances[k * count + pick[k]];
    return sum;
  };
  auto flagged = [&](unsigned char flag) {
    int n = 0;
    for (std::size_t k = 0; k < cells_shown; ++k) n += (flags[k * count + pick[k]] & flag) != 0;
    return n;
  };

  // The flat areas: neighbours within kFlat of each other and of the area's
  // first cell, where the area does not run on into a gradient. `area` holds
  // each cell's index into `areas`, or -1.
  std::vector<int> area(cells_shown, -1);
  std::vector<std::vector<int>> areas;
  {
    const double flat = kFlat * kFlat;
    std::vector<int> seed_of(cells_shown, -1), members;
    for (std::size_t seed = 0; seed < cells_shown; ++seed) {
      if (seed_of[seed] >= 0) continue;
      members.assign(1, int(seed));
      seed_of[seed] = int(seed);
      bool closed = true;
      for (std::size_t at = 0; at < members.size(); ++at)
        near_cells(members[at], 0, [&, k = members[at]](int m) {
          if (seed_of[m] == int(seed) || Delta2000Squared(labs[k], labs[m]) >= flat) return;
          if (seed_of[m] >= 0 || Delta2000Squared(labs[seed], labs[m]) >= flat) {
            closed = false;  // the area runs on: a gradient, not a flat area
            return;
          }
          seed_of[m] = int(seed);
          members.push_back(m);
        });
      if (members.size() < 2 || !closed) continue;
      for (int k : members) area[k] = int(areas.size());
      areas.push_back(members);
    }
  }
  // Areas side by side and far apart in lightness.
  std::vector<std::vector<int>> beside(areas.size());
  for (std::size_t a = 0; a < areas.size(); ++a)
    for (int k : areas[a])
      near_cells(k, kAreaReach, [&](int m) {
        if (area[m] < 0 || area[m] == int(a) || std::abs(labs[k].l - labs[m].l) <= kOrderApart)
          return;
        if (std::find(beside[a].begin(), beside[a].end(), area[m]) == beside[a].end())
          beside[a].push_back(area[m]);
      });
  auto flatten = [&] {
    // Each area takes the row that costs its cells least, their order
    // against the neighbours outside it counted in, as a cell's does, and
    // its order against the areas beside it.
    for (int pass = 0; pass < kOrderPasses; ++pass) {
      bool moved = false;
      for (std::size_t a = 0; a < areas.size(); ++a) {
        const std::vector<int>& cells_in = areas[a];
        std::size_t best = 0;
        double best_cost = 1e300;
        for (std::size_t i = 0; i < count; ++i) {
          const double l = t.lab[choices.rows[i]].l;
          double c = 0;
          for (int k : cells_in) {
            c += distances[k * count + i] + term(k, i, final_weight);
            for (int e = 0; e < apart_count[k]; ++e) {
              const int m = apart[k][e];
              if (area[m] != int(a) && !keeps_order(k, m, l)) c += order_cost[k];
            }
          }
          for (int b : beside[a]) {
            const int k = cells_in.front();
            if (!keeps_order(k, areas[b].front(), l))
              c += kAreaOrder * order_cost[k] * double(std::min(cells_in.size(), areas[b].size()));
          }
          if (c < best_cost) best = i, best_cost = c;
        }
        for (int k : cells_in) {
          moved = moved || pick[k] != int(best);
          pick[k] = int(best);
        }
      }
      if (!moved) break;
    }
  };

  // The band, a little inside either side, which another CIELAB's rounding
  // could otherwise put just outside.
  constexpr double kInside = 1.01;
  const double low = kChromaLow * kInside * source, high = kChromaHigh / kInside * source;
  const bool keep_chroma = source >= kDullPhoto * double(cells_shown);
  // The rows for the penalties as they stand, the chroma brought into the
  // band: the weight, and whether the band was reached.
  auto settle = [&]() -> std::pair<double, bool> {
    const double plain = match(0);
    if (!keep_chroma || (plain >= low && plain <= high)) return {0, true};
    // Too colourful: a positive weight favours duller rows; too dull, a
    // negative one the vivid rows. The smallest weight that reaches the band,
    // or the largest that keeps within the cost and short of the band's far
    // side: a flat dull green all grey is no nearer than all vivid green.
    const double sign = plain > high ? 1 : -1;
    const double edge = sign > 0 ? high : low, far = sign > 0 ? low : high;
    const double most = distance() * (1 + kChromaCost);
    auto reaches = [&](double sum) { return sign > 0 ? sum <= edge : sum >= edge; };
    auto allowed = [&](double sum) {
      return distance() <= most && (sign > 0 ? sum >= far : sum <= far);
    };
    double below = 0, above = kFirstWeight, best = 0;
    for (;;) {
      const double sum = match(sign * above);
      if (reaches(sum) || !allowed(sum)) break;
      best = below = above;
      above *= 2;
      if (above > kLastWeight) break;
    }
    if (above <= kLastWeight) {
      for (int step = 0; step < kBisections; ++step) {
        const double weight = (below + above) / 2;
        const double sum = match(sign * weight);
        if (allowed(sum) && !reaches(sum))
          best = below = weight;
        else
          above = weight;
      }
      const double sum = match(sign * above);
      if (reaches(sum) && allowed(sum)) return {sign * above, true};
    }
    match(sign * best);
    return {sign * best, false};
  };
  // The penalties rise while the picture loses too many hues or makes too
  // many dull cells vivid; the first picture within the band and both
  // limits, or else the one within the band that misses them least.
  struct Tried {
    double hue, dull, weight, miss;
    bool band;
  };
  Tried kept{0, 0, 0, 1e300, false};
  for (;;) {
    const auto [weight, band] = settle();
    const int lost = flagged(kLost), vivid = flagged(kMadeVivid);
    const double miss = double(std::max(0, lost - lost_allowed)) / std::max(1, colourful) +
                        double(std::max(0, vivid - vivid_allowed)) / std::max(1, dull_cells);
    if ((band && !kept.band) || (band == kept.band && miss < kept.miss))
      kept = {hue_penalty, dull_penalty, weight, miss, band};
    if (miss == 0 && band) break;
    const bool more_hue = lost > lost_allowed && hue_penalty < kLastPenalty;
    const bool more_dull = vivid > vivid_allowed && dull_penalty < kLastPenalty;
    if (!more_hue && !more_dull) break;
    if (more_hue) hue_penalty = hue_penalty > 0 ? 2 * hue_penalty : kFirstPenalty;
    if (more_dull) dull_penalty = dull_penalty > 0 ? 2 * dull_penalty : kFirstPenalty;
  }
  hue_penalty = kept.hue, dull_penalty = kept.dull;
  match(kept.weight);
  flatten();
  for (std::size_t k = 0; k < cells_shown; ++k) chosen[shown[k]] = choices.rows[pick[k]];
}

}  // namespace quorvane
