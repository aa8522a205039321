/*
 * Turns loose finish lines into joined polylines in two passes that do not depend on each other.
 * The corner pass gathers one proposed crossing point per line end, measured against the unmoved
 * input, and applies the proposals together once the pairs have been gone through. The chaining
 * pass groups lines, grows a chain from the front of each group's list, closes and trims it, and
 * compares it with the chains already kept before working out its areas. Neither holds state
 * between calls. Distances are in scene units until a length is stored, when they are divided by
 * the scale.
 */
#include "kelvoran/finishes/auto_finish_merge.h"
#include "kelvoran/geometry/point.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <optional>
#include <tuple>

namespace kelvoran::finishes {

namespace {

// |u × v| of unit directions at least this: more than 18 degrees apart.
constexpr double kJoinMinSine = 0.30902;
// The cosine of 12 degrees. It is compared with an absolute value, so a segment running the other
// way counts as parallel too.
constexpr double kDuplicateCosine = 0.97815;
// The test is strictly greater, so a chain covered to exactly this share is kept.
constexpr double kDuplicateDropShare = 0.55;
// The cosine between the incoming and outgoing direction at a vertex: 1 goes straight on, 0 is a
// right angle, -1 doubles back.
constexpr double kFoldBackCosine = -0.35;

// The second figure is a floor for small scales: 0.35 m with a floor of 14 gives 35 at 100 units
// per metre, but 14 at 20 units per metre, where 0.35 m would be 7 units.
double tolerance(double metres, double px, double pxpm)
{
    return std::max(metres * pxpm, px);
}

double dist(const Point& a, const Point& b)
{
    return std::hypot(a.x - b.x, a.y - b.y);
}

// For unit vectors this is the sine of the angle between them; otherwise it is scaled by both
// lengths.
double cross(double ax, double ay, double bx, double by)
{
    return ax * by - ay * bx;
}

Point midpoint(const Point& a, const Point& b)
{
    return {(a.x + b.x) / 2.0, (a.y + b.y) / 2.0};
}

double chain_length(const PointList& points)
{
    double total = 0.0;
    for (std::size_t i = 1; i < points.size(); ++i)
        total += dist(points[i - 1], points[i]);
    return total;
}

// Measured to the infinite line, so a point far past b can still be at distance 0. When a and b
// coincide there is no direction, and the distance to a is used.
double distance_to_line(const Point& p, const Point& a, const Point& b)
{
    const double length = dist(a, b);
    if (!(length > 0.0))
        return dist(p, a);
    return std::abs(cross(b.x - a.x, b.y - a.y, p.x - a.x, p.y - a.y)) / length;
}

// Where the infinite lines a0-a1 and b0-b1 cross; none when they are parallel.
std::optional<Point> line_crossing(const Point& a0, const Point& a1, const Point& b0, const Point& b1,
                                   double parallel_below)
{
    const double dax = a1.x - a0.x;
    const double day = a1.y - a0.y;
    const double dbx = b1.x - b0.x;
    const double dby = b1.y - b0.y;
    const double denominator = cross(dax, day, dbx, dby);
    // The negated comparison also rejects a NaN. The corner join passes 0 as the limit because it
    // has tested the angle already; the chaining passes 1e-9.
    if (!(std::abs(denominator) > parallel_below))
        return std::nullopt;
    // t counts in lengths of a0-a1, so values outside 0 to 1 lie on the extension. For
    // (0,0)-(10,0) and (15,-5)-(15,5), t is 1.5 and the crossing is (15,0).
    const double t = cross(b0.x - a0.x, b0.y - a0.y, dbx, dby) / denominator;
    return Point{a0.x + t * dax, a0.y + t * day};
}

// A payload's ends, unit direction and length as queued. The slots share their index with the
// payloads, so a line that is too short or not finite keeps its slot with takes_part false.
struct JoinLine
{
    bool takes_part = false;
    Point p0;
    Point p1;
    Point u;
    double length = 0.0;
};

// A new place for one line end, with its distance from the original end, which decides between
// rival proposals.
struct Proposal
{
    Point point;
    double moved = 0.0;
};

} // namespace

// Ends are moved after the pairs have been compared, so an earlier join does not shift the line
// that a later pair is tested with. Payload order is kept. When nothing is proposed the input
// comes back as it was, polylines and very short lines included.
std::vector<AutoFinishPayload> join_auto_finish_layer_corners(const std::vector<AutoFinishPayload>& pending,
                                                              double pxpm)
{
    std::vector<AutoFinishPayload> copies = pending;
    if (copies.size() < 2 || !(pxpm > 0.0) || !std::isfinite(pxpm))
        return copies;
    // At 100 units per metre the five limits are 35, 75, 34, 18 and 4 units; at 20 units per metre
    // the floors apply instead: 14, 28, 14, 10 and 3.
    const double end_tol = tolerance(0.35, 14.0, pxpm);
    const double move_tol = tolerance(0.75, 28.0, pxpm);
    const double overrun_tol = tolerance(0.34, 14.0, pxpm);
    const double min_main = tolerance(0.18, 10.0, pxpm);
    const double shortest = tolerance(0.04, 3.0, pxpm);

    std::vector<JoinLine> lines(copies.size());
    for (std::size_t i = 0; i < copies.size(); ++i) {
        const PointList& points = copies[i].points;
        if (points.size() < 2)
            continue;
        JoinLine& line = lines[i];
        line.p0 = points.front();
        line.p1 = points.back();
        line.length = dist(line.p0, line.p1);
        if (!(line.length > shortest) || !std::isfinite(line.length))
            continue;
        line.u = {(line.p1.x - line.p0.x) / line.length, (line.p1.y - line.p0.y) / line.length};
        line.takes_part = true;
    }

    // Index 2 * payload + end (0 first, 1 last).
    std::map<std::size_t, Proposal> proposals;
    const auto propose = [&](std::size_t index, int end, const Point& to) {
        const JoinLine& line = lines[index];
        const double moved = dist(end == 0 ? line.p0 : line.p1, to);
        const std::size_t key = 2 * index + static_cast<std::size_t>(end);
        const auto found = proposals.find(key);
        if (found == proposals.end() || moved < found->second.moved)
            proposals[key] = Proposal{to, moved};
    };

    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (!lines[i].takes_part)
            continue;
        for (std::size_t j = i + 1; j < lines.size(); ++j) {
            if (!lines[j].takes_part)
                continue;
            const int room_i = copies[i].room_id;
            const int room_j = copies[j].room_id;
            // Two known rooms must match. PDF, page and height are not compared here, unlike in
            // the key of the merge.
            if (room_i >= 0 && room_j >= 0 && room_i != room_j)
                continue;
            const JoinLine& a = lines[i];
            const JoinLine& b = lines[j];
            // Nearly parallel lines are left out before the crossing is used, because it can lie
            // far away and jump with a tiny change of direction.
            if (std::abs(cross(a.u.x, a.u.y, b.u.x, b.u.y)) < kJoinMinSine)
                continue;
            const std::optional<Point> crossing = line_crossing(a.p0, a.p1, b.p0, b.p1, 0.0);
            if (!crossing || !std::isfinite(crossing->x) || !std::isfinite(crossing->y))
                continue;
            const Point x = *crossing;

            // Overrun and T rule.
            const auto position = [&x](const JoinLine& line) {
                return ((x.x - line.p0.x) * line.u.x + (x.y - line.p0.y) * line.u.y) / line.length;
            };
            // The crossing may lie up to overrun_tol beyond either end. Slack is a fraction of the
            // line, as position is: 34 units on a 200 unit line give 0.17, so -0.17 to 1.17
            // passes.
            const auto within = [&](const JoinLine& line) {
                const double slack = overrun_tol / line.length;
                const double lambda = position(line);
                return lambda >= -slack && lambda <= 1.0 + slack;
            };
            if (within(a) && within(b)) {
                // The two lines are judged separately. At 100 units per metre, a 500 unit line
                // crossed 10 units before its end is cut back to 490, while a line crossed in its
                // middle has no end within 34 units and stays. The test on the far part keeps a
                // line from shrinking to a stub shorter than min_main.
                for (const std::size_t k : {i, j}) {
                    const JoinLine& line = lines[k];
                    const double d0 = dist(line.p0, x);
                    const double d1 = dist(line.p1, x);
                    const int near_end = d0 <= d1 ? 0 : 1;
                    const double near = std::min(d0, d1);
                    const double far = near_end == 0 ? d1 : d0;
                    if (near <= overrun_tol && far >= min_main)
                        propose(k, near_end, x);
                }
            }

            // Corner rule: the closest qualifying pair of ends.
            std::optional<std::pair<int, int>> best;
            double best_score = 0.0;
            // This runs in addition to the rule above; proposing the same crossing twice for an
            // end changes nothing. The crossing may lie farther off here, up to move_tol, provided
            // the two ends are within end_tol of each other. Both ends then go to the same point,
            // which closes the corner.
            for (const auto& [end_a, end_b] :
                 std::array<std::pair<int, int>, 4>{{{0, 0}, {0, 1}, {1, 0}, {1, 1}}}) {
                const Point& ea = end_a == 0 ? a.p0 : a.p1;
                const Point& eb = end_b == 0 ? b.p0 : b.p1;
                const double gap = dist(ea, eb);
                const double move_a = dist(ea, x);
                const double move_b = dist(eb, x);
                if (gap > end_tol || move_a > move_tol || move_b > move_tol)
                    continue;
                const double score = gap + move_a + move_b;
                if (!best || score < best_score) {
                    best = std::make_pair(end_a, end_b);
                    best_score = score;
                }
            }
            if (best) {
                propose(i, best->first, x);
                propose(j, best->second, x);
            }
        }
    }
    if (proposals.empty())
        return copies;

    std::vector<AutoFinishPayload> out;
    out.reserve(copies.size());
    for (std::size_t i = 0; i < copies.size(); ++i) {
        AutoFinishPayload payload = copies[i];
        // A payload without two ends leaves the list here, though it would have stayed had no end
        // moved.
        if (payload.points.size() < 2)
            continue;
        Point first = payload.points.front();
        Point last = payload.points.back();
        if (const auto p = proposals.find(2 * i); p != proposals.end())
            first = p->second.point;
        if (const auto p = proposals.find(2 * i + 1); p != proposals.end())
            last = p->second.point;
        payload.points = {first, last};
        const double length = dist(first, last) / pxpm;
        // Nothing is left of a line whose two ends landed on the same point.
        if (!(length > 0.0))
            continue;
        // The floor keeps the division defined for a payload queued with length 0. A 4 m line with
        // 2 m² deducted that grows to 5 m ends with 2.5 m²; opening_count is not changed.
        const double old_length = std::max(payload.length_m, 1e-9);
        payload.length_m = length;
        payload.gross_area = length * std::max(payload.height_m, 0.0);
        payload.deducted = payload.deducted > 0.0 ? payload.deducted * length / old_length : 0.0;
        payload.opening_total_area = payload.deducted;
        payload.net_area = std::max(0.0, payload.gross_area - payload.deducted);
        out.push_back(std::move(payload));
    }
    return out;
}

// The scan starts again after a removal, since taking out a vertex changes the angles and lengths
// at its neighbours. One point goes per round, so the loop ends. The first and last points are
// never candidates, which keeps a closed ring closed.
PointList trim_finish_chain_spurs(const PointList& chain, double pxpm)
{
    PointList points = chain;
    if (points.size() < 3)
        return points;
    const double shortest = tolerance(0.025, 3.0, pxpm);
    const double spur = tolerance(0.12, 10.0, pxpm);
    const double depth = tolerance(0.16, 10.0, pxpm);
    const double excess = tolerance(0.1, 8.0, pxpm);
    bool removed = true;
    while (removed && points.size() >= 3) {
        removed = false;
        for (std::size_t k = 1; k + 1 < points.size(); ++k) {
            const Point& a = points[k - 1];
            const Point& b = points[k];
            const Point& c = points[k + 1];
            const double ab = dist(a, b);
            const double bc = dist(b, c);
            // A vertex qualifies when its shorter arm is at most spur and its longer one exceeds
            // shortest, so a corner between two long arms is kept however sharp it is.
            if (std::min(ab, bc) > spur || std::max(ab, bc) <= shortest)
                continue;
            bool drop = false;
            // A doubled point has no direction to compare. It adds no length either, so it fails
            // the detour test too and stays.
            if (ab > 0.0 && bc > 0.0) {
                const double turn = ((b.x - a.x) * (c.x - b.x) + (b.y - a.y) * (c.y - b.y)) / (ab * bc);
                drop = turn < kFoldBackCosine;
            }
            if (!drop) {
                const double ac = dist(a, c);
                // The point must lie close to the shortcut a-c and cost enough extra length. At
                // 100 units per metre, an 11 unit arm followed by 100 units at a right angle is
                // 10.4 longer than its shortcut and goes; with a 10 unit arm the excess is 9.5,
                // below the limit of 10, and it stays.
                drop = ac > shortest && distance_to_line(b, a, c) <= depth && ab + bc - ac >= excess;
            }
            if (drop) {
                // a, b and c refer into points and are invalid after this erase, so the loop has
                // to be left at once.
                points.erase(points.begin() + static_cast<std::ptrdiff_t>(k));
                removed = true;
                break;
            }
        }
    }
    return points;
}

// Works through the chain segment by segment and weights each by its length, so a long uncovered
// segment outweighs a short covered one.
double duplicate_share(const PointList& chain, const std::vector<std::pair<Point, Point>>& accepted,
                       double pxpm)
{
    const double total = chain_length(chain);
    if (!(total > 0.0))
        return 0.0;
    const double near = tolerance(0.03, 3.0, pxpm);
    double overlap = 0.0;
    for (std::size_t s = 1; s < chain.size(); ++s) {
        const Point& a = chain[s - 1];
        const Point& b = chain[s];
        const double length = dist(a, b);
        if (!(length > 0.0))
            continue;
        const Point u{(b.x - a.x) / length, (b.y - a.y) / length};
        std::vector<std::pair<double, double>> intervals;
        for (const auto& [c, d] : accepted) {
            const double cd = dist(c, d);
            if (!(cd > 0.0))
                continue;
            const double cosine = ((d.x - c.x) * u.x + (d.y - c.y) * u.y) / cd;
            if (std::abs(cosine) < kDuplicateCosine)
                continue;
            // Both ends of the kept segment must be near the line through a and b, so a long one
            // that drifts off at a slight angle does not count, even where it passes close.
            if (distance_to_line(c, a, b) > near || distance_to_line(d, a, b) > near)
                continue;
            const auto project = [&](const Point& p) {
                // A kept segment lying wholly past one end is clamped to an interval of length 0
                // and adds nothing.
                return std::clamp((p.x - a.x) * u.x + (p.y - a.y) * u.y, 0.0, length);
            };
            const double tc = project(c);
            const double td = project(d);
            intervals.emplace_back(std::min(tc, td), std::max(tc, td));
        }
        std::sort(intervals.begin(), intervals.end());
        double covered = 0.0;
        std::optional<std::pair<double, double>> run;
        // With the intervals sorted by start, overlapping stretches run together: 0-40 and 30-60
        // on a 100 unit segment cover 60, not 70.
        for (const auto& interval : intervals) {
            if (run && interval.first <= run->second) {
                run->second = std::max(run->second, interval.second);
                continue;
            }
            if (run)
                covered += run->second - run->first;
            run = interval;
        }
        if (run)
            covered += run->second - run->first;
        overlap += std::min(covered, length);
    }
    return overlap / total;
}

// The first line left in a group starts a chain, which grows at both ends until no remaining line
// touches it. Lines are used up even when their chain is then dropped. Fewer than two lines, or an
// unusable scale, return the input as it is, with source_wall_ids and deductions as queued.
std::vector<AutoFinishPayload>
merge_auto_finish_layer_polylines(const std::vector<AutoFinishPayload>& pending, double pxpm,
                                  bool use_net_snapshot, const ChainOpeningSummary& openings)
{
    if (pending.size() < 2 || !(pxpm > 0.0) || !std::isfinite(pxpm))
        return pending;
    const double end_tol = tolerance(0.3, 12.0, pxpm);
    // The crossing may lie farther from the ends than they lie from each other: at 100 units per
    // metre, ends up to 30 apart join and their corner may be 54 away from either.
    const double reach = 1.8 * end_tol;

    using Key = std::tuple<int, QString, int, long long, long long>;
    // Heights and offsets are compared in steps of 0.0001 m, so 2.50001 and 2.5 fall into one
    // group.
    const auto rounded = [](double v) { return std::llround(v * 10000.0); };
    // The map sorts its keys; this list keeps the groups in the order of their first lines.
    std::vector<Key> order;
    std::map<Key, std::vector<AutoFinishPayload>> groups;
    for (const AutoFinishPayload& p : pending) {
        const Key key{p.room_id, p.target_pdf, p.target_page, rounded(p.height_m), rounded(p.offset_m)};
        auto [it, inserted] = groups.try_emplace(key);
        if (inserted)
            order.push_back(key);
        it->second.push_back(p);
    }

    // The corner of a chain end E (neighbour E') and a candidate end C (neighbour C').
    const auto corner = [reach](const Point& e_prev, const Point& e, const Point& c_prev, const Point& c) {
        const std::optional<Point> x = line_crossing(e_prev, e, c_prev, c, 1e-9);
        if (x && std::isfinite(x->x) && std::isfinite(x->y) && dist(*x, e) <= reach && dist(*x, c) <= reach)
            return *x;
        // Collinear ends have no usable crossing and meet halfway, as do ends whose crossing lies
        // beyond reach.
        return midpoint(e, c);
    };

    std::vector<AutoFinishPayload> results;
    for (const Key& key : order) {
        std::vector<AutoFinishPayload>& remaining = groups[key];
        std::vector<std::pair<Point, Point>> accepted;
        while (!remaining.empty()) {
            const AutoFinishPayload base = remaining.front();
            remaining.erase(remaining.begin());
            if (base.points.size() < 2)
                continue;
            PointList chain = base.points;
            std::vector<AutoFinishPayload> joined{base};
            bool grew = true;
            while (grew) {
                grew = false;
                // Removing an entry shifts the indices and invalidates references into the list,
                // so a change breaks off the scan and it starts again with the new chain ends.
                for (std::size_t k = 0; k < remaining.size(); ++k) {
                    const PointList& cand = remaining[k].points;
                    if (cand.size() < 2) {
                        remaining.erase(remaining.begin() + static_cast<std::ptrdiff_t>(k));
                        grew = true;
                        break;
                    }
                    const Point& first = chain.front();
                    const Point& last = chain.back();
                    const Point& cf = cand.front();
                    const Point& cl = cand.back();
                    bool matched = true;
                    // The chain's tail is tried before its head, and the first fit wins; distance
                    // alone decides, not direction. The touching end of the candidate is absorbed
                    // into the corner and so left out of the copied points. A candidate that
                    // touches the wrong way round goes in reversed.
                    if (dist(last, cf) <= end_tol) {
                        chain.back() = corner(chain[chain.size() - 2], last, cand[1], cf);
                        chain.insert(chain.end(), cand.begin() + 1, cand.end());
                    } else if (dist(last, cl) <= end_tol) {
                        chain.back() = corner(chain[chain.size() - 2], last, cand[cand.size() - 2], cl);
                        chain.insert(chain.end(), cand.rbegin() + 1, cand.rend());
                    } else if (dist(first, cl) <= end_tol) {
                        chain.front() = corner(chain[1], first, cand[cand.size() - 2], cl);
                        chain.insert(chain.begin(), cand.begin(), cand.end() - 1);
                    } else if (dist(first, cf) <= end_tol) {
                        chain.front() = corner(chain[1], first, cand[1], cf);
                        chain.insert(chain.begin(), cand.rbegin(), cand.rend() - 1);
                    } else {
                        matched = false;
                    }
                    if (matched) {
                        joined.push_back(remaining[k]);
                        remaining.erase(remaining.begin() + static_cast<std::ptrdiff_t>(k));
                        grew = true;
                        break;
                    }
                }
            }
            // The size test keeps a single line shorter than end_tol from collapsing to a point.
            // Closing comes before measuring, so the length includes the closed gap.
            if (chain.size() > 2 && dist(chain.front(), chain.back()) <= end_tol) {
                const Point m = midpoint(chain.front(), chain.back());
                chain.front() = m;
                chain.back() = m;
            }
            chain = trim_finish_chain_spurs(chain, pxpm);
            const double length = chain_length(chain) / pxpm;
            if (!(length > 0.0))
                continue;
            // Only chains kept earlier in this group are compared, so a layer of another height or
            // offset may lie on the same spot.
            if (duplicate_share(chain, accepted, pxpm) > kDuplicateDropShare)
                continue;

            // Fields not set below, such as height, offset and the source wall, come from the line
            // that started the chain.
            AutoFinishPayload result = base;
            result.points = chain;
            result.parts_count = static_cast<int>(joined.size());
            result.length_m = length;
            result.gross_area = length * std::max(result.height_m, 0.0);
            result.source_wall_ids.clear();
            for (const AutoFinishPayload& p : joined) {
                if (p.source_wall_id >= 0)
                    result.source_wall_ids.insert(p.source_wall_id);
            }
            if (use_net_snapshot) {
                std::set<int> ids = result.source_wall_ids;
                if (ids.empty() && base.source_wall_id >= 0)
                    ids.insert(base.source_wall_id);
                // Without a target PDF the openings are looked up on the page of the source wall.
                const bool own_page = !base.target_pdf.isEmpty();
                ChainOpenings found;
                if (openings)
                    found = openings(chain, ids, own_page ? base.target_pdf : base.source_wall_pdf,
                                     own_page ? base.target_page : base.source_wall_page);
                // A negative or non-finite area counts as 0, and the deduction stops at the gross
                // area: 12 m² found on 10 m² gross leaves a net area of 0, with the count still as
                // found.
                const double area = std::isfinite(found.area) ? std::max(found.area, 0.0) : 0.0;
                result.deducted = std::min(area, result.gross_area);
                result.opening_count = found.count;
                result.opening_total_area = result.deducted;
                result.net_area = result.gross_area - result.deducted;
            } else {
                result.deducted = 0.0;
                result.opening_count = 0;
                result.opening_total_area = 0.0;
                result.net_area = result.gross_area;
            }
            // Recorded after trimming, so later chains are compared with the shape that was kept.
            for (std::size_t s = 1; s < chain.size(); ++s)
                accepted.emplace_back(chain[s - 1], chain[s]);
            results.push_back(std::move(result));
        }
    }
    return results;
}

} // namespace kelvoran::finishes
