/*
 * Every function that takes an image first passes it through pixmap_to_array and then walks its
 * rows as three bytes a pixel. A whole page goes through classify_raster, which asks a caller's
 * judge about colours and spreads the answer's bits over packed masks. For picking one colour, the
 * pixel list from prepare_reference_pixels is the input estimate_tolerance expects, and its result
 * is in the units color_mask takes. Components work on runs of pixels instead, and their outline
 * is built by convex_hull. Nothing is kept between calls.
 */
#include "kelvoran/auto/image_utils.h"
#include "kelvoran/auto/mask_words.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <numeric>

// Colour classes of a rendered page, a sampled colour's tolerance and mask, and the centre, hull and
// outline of a component.

namespace kelvoran {

using namespace mask_words;

namespace {

// Whether the bytes (a multiple of 3, at least 11) hold one colour: each byte equals the one three
// on, compared a word at a time, without reading past the end.
inline bool same_colour_bytes(const unsigned char* c, std::size_t n)
{
    // Differences are gathered without an early exit. The last pair of words overlaps the loop's
    // and covers the tail: for 24 bytes the loop starts at 0 and 8, and the final pair compares
    // bytes 13 to 20 with 16 to 23.
    std::uint64_t diff = 0;
    std::size_t i = 0;
    for (; i + 11 <= n; i += 8)
        diff |= load_word(c + i) ^ load_word(c + i + 3);
    diff |= load_word(c + n - 11) ^ load_word(c + n - 8);
    return diff == 0;
}

} // namespace

// Bit p of the judge's answer becomes the pixel's bit in mask p. The judge must depend on the
// colour alone, because answers are reused and the number and order of its calls follow from the
// page's content. The result is empty when the image can't be converted or no plane is asked for.
std::vector<BitMask>
classify_raster(const QImage& raster, int planes,
                const std::function<std::uint8_t(std::uint8_t, std::uint8_t, std::uint8_t)>& judge)
{
    std::vector<BitMask> out;
    const std::optional<QImage> rgb = pixmap_to_array(raster);
    if (!rgb || planes <= 0)
        return out;
    // An answer is one byte, so there are no bits for a ninth plane.
    planes = std::min(planes, 8);
    const int w = rgb->width();
    const int h = rgb->height();
    for (int p = 0; p < planes; ++p)
        out.emplace_back(w, h);
    // A page holds few distinct colours: each one's answer is kept in a small direct-mapped table
    // keyed by the colour itself, so a clash only costs judging it again.
    constexpr std::uint32_t kSlots = 4096;
    // Keys use 24 bits, so this start value equals no colour and a slot's first use is a miss.
    // Starting at 0 would make black look already judged.
    std::vector<std::uint32_t> keys(kSlots, 0xFFFFFFFFU);
    std::vector<std::uint8_t> answers(kSlots, 0);
    // The shift leaves the top 12 bits of the product, 0 to 4095, so it must change together with
    // kSlots.
    auto slot_of = [](std::uint32_t key) { return (key * 0x9E3779B1U) >> 20; };
    std::uint32_t* const key_of_slot = keys.data();
    std::uint8_t* const answer_of_slot = answers.data();
    auto answer_of_key = [key_of_slot, answer_of_slot, slot_of, &judge](std::uint32_t key) {
        const std::uint32_t slot = slot_of(key);
        if (key_of_slot[slot] != key) [[unlikely]] {
            key_of_slot[slot] = key;
            answer_of_slot[slot] = judge(static_cast<std::uint8_t>(key), static_cast<std::uint8_t>(key >> 8),
                                         static_cast<std::uint8_t>(key >> 16));
        }
        return answer_of_slot[slot];
    };
    auto answer_for = [&](const uchar* c) {
        return answer_of_key(std::uint32_t(c[0]) | (std::uint32_t(c[1]) << 8) | (std::uint32_t(c[2]) << 16));
    };
    std::vector<std::uint64_t*> rows(static_cast<std::size_t>(planes));
    // The answers of a word's 64 pixels, a byte each, packed into the planes' bits afterwards.
    alignas(8) std::uint8_t answer[64];
    for (int y = 0; y < h; ++y) {
        const uchar* line = rgb->constScanLine(y);
        for (int p = 0; p < planes; ++p)
            rows[static_cast<std::size_t>(p)] = out[static_cast<std::size_t>(p)].row(y);
        for (int x0 = 0; x0 < w; x0 += 64) {
            const int n = std::min(64, w - x0);
            const uchar* px = line + 3 * static_cast<std::size_t>(x0);
            // 64 pixels of one colour (most of a page) are judged once.
            if (n == 64 && same_colour_bytes(px, 24) && same_colour_bytes(px + 21, 171)) {
                // The two tests share pixel 7 (bytes 21 to 23), which ties the first eight pixels
                // to the other 56; together they reach byte 191, the last of the 64 pixels. The
                // short test comes first so that mixed stretches are turned down cheaply.
                const std::uint8_t a = answer_for(px);
                for (int p = 0; p < planes; ++p)
                    rows[static_cast<std::size_t>(p)][x0 >> 6] = ((a >> p) & 1U) != 0 ? ~std::uint64_t{0} : 0;
                continue;
            }
            // The row's last word may be partial. Its unused answers must be 0, because mask_count
            // counts whole words and would include stray bits past the width.
            if (n < 64)
                std::memset(answer, 0, sizeof answer);
            int i = 0;
            for (; i + 8 <= n; i += 8) {
                const uchar* c = px + 3 * i;
                if (same_colour_bytes(c, 24)) {
                    std::memset(answer + i, answer_for(c), 8);
                    continue;
                }
                // The eight colours taken from three words, not byte by byte (red lowest, as above).
                static_assert(std::endian::native == std::endian::little);
                // The words hold bytes 0 to 7, 8 to 15 and 16 to 23, so two colours straddle a
                // border: the third takes bytes 6 and 7 from a and byte 8 from b, the sixth takes
                // byte 15 from b and bytes 16 and 17 from d.
                const std::uint64_t a = load_word(c);
                const std::uint64_t b = load_word(c + 8);
                const std::uint64_t d = load_word(c + 16);
                const std::uint32_t colour[8] = {
                    static_cast<std::uint32_t>(a & 0xFFFFFF),
                    static_cast<std::uint32_t>((a >> 24) & 0xFFFFFF),
                    static_cast<std::uint32_t>(((a >> 48) | (b << 16)) & 0xFFFFFF),
                    static_cast<std::uint32_t>((b >> 8) & 0xFFFFFF),
                    static_cast<std::uint32_t>((b >> 32) & 0xFFFFFF),
                    static_cast<std::uint32_t>(((b >> 56) | (d << 8)) & 0xFFFFFF),
                    static_cast<std::uint32_t>((d >> 16) & 0xFFFFFF),
                    static_cast<std::uint32_t>(d >> 40),
                };
#pragma GCC unroll 8
                for (int k = 0; k < 8; ++k)
                    answer[i + k] = answer_of_key(colour[k]);
            }
            // Runs just for a last word whose pixel count is no multiple of 8, where a 24-byte
            // read could pass the row's end.
            for (; i < n; ++i)
                answer[i] = answer_for(px + 3 * i);
            for (int p = 0; p < planes; ++p) {
                std::uint64_t bits = 0;
                for (int k = 0; k < 8; ++k) {
                    // The shift brings bit p of each byte to its lowest place, and the mask clears
                    // what came over from neighbouring bytes. With pixels 0 and 2 set, the
                    // product's top byte is 5.
                    const std::uint64_t v = (load_word(answer + 8 * k) >> p) & 0x0101010101010101ULL;
                    // Gathers the low bit of each byte into one byte, first pixel lowest.
                    bits |= ((v * 0x0102040810204080ULL) >> 56) << (8 * k);
                }
                rows[static_cast<std::size_t>(p)][x0 >> 6] = bits;
            }
        }
    }
    return out;
}

// ---- Colour tools ---------------------------------------------------------------------------------

namespace {

// Taken by value because nth_element reorders the list. For an even count the lower middle is the
// largest value before mid: 4, 1, 3, 2 gives (2 + 3) / 2 = 2.5.
double median_of(std::vector<double> values)
{
    if (values.empty())
        return 0.0;
    const std::size_t mid = values.size() / 2;
    std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(mid), values.end());
    const double upper = values[mid];
    if (values.size() % 2 == 1)
        return upper;
    const double lower = *std::max_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(mid));
    return (lower + upper) / 2.0;
}

double color_distance(const ColorF& a, const ColorF& b)
{
    return std::sqrt((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) +
                     (a[2] - b[2]) * (a[2] - b[2]));
}

} // namespace

// Narrows a sampled patch to its typical colour in two steps: near-white background goes first,
// then the pixels farthest from the median colour.
std::vector<ColorF> prepare_reference_pixels(const QImage& patch)
{
    std::vector<ColorF> pixels;
    const std::optional<QImage> rgb = pixmap_to_array(patch);
    if (!rgb)
        return pixels;
    pixels.reserve(static_cast<std::size_t>(rgb->width()) * static_cast<std::size_t>(rgb->height()));
    for (int y = 0; y < rgb->height(); ++y) {
        const uchar* line = rgb->constScanLine(y);
        for (int x = 0; x < rgb->width(); ++x)
            pixels.push_back({double(line[3 * x]), double(line[3 * x + 1]), double(line[3 * x + 2])});
    }
    // A grey of 253 is about 3.5 from white and is dropped; 252 is about 5.2 away and stays.
    const ColorF white{255.0, 255.0, 255.0};
    std::vector<ColorF> coloured;
    std::copy_if(pixels.begin(), pixels.end(), std::back_inserter(coloured),
                 [&white](const ColorF& p) { return color_distance(p, white) > 5.0; });
    // A patch that is white throughout keeps its pixels, so white can be sampled too.
    if (!coloured.empty())
        pixels = std::move(coloured);
    ColorF median{};
    for (std::size_t c = 0; c < 3; ++c) {
        std::vector<double> channel;
        channel.reserve(pixels.size());
        for (const ColorF& p : pixels)
            channel.push_back(p[c]);
        median[c] = median_of(std::move(channel));
    }
    // Small samples are not trimmed. This return also keeps an empty list away from the size() - 1
    // below, which would wrap around.
    if (pixels.size() <= 20)
        return pixels;
    std::vector<double> distances;
    distances.reserve(pixels.size());
    for (const ColorF& p : pixels)
        distances.push_back(color_distance(p, median));
    // Sorted as a copy, since distances must stay in step with pixels for the filter at the end.
    std::vector<double> sorted = distances;
    std::sort(sorted.begin(), sorted.end());
    // The 60th percentile, interpolated between the neighbouring ranks.
    const double rank = 0.6 * static_cast<double>(sorted.size() - 1);
    // With 22 pixels the rank is 12.6, so the limit lies 60% of the way from sorted[12] to
    // sorted[13], and 13 pixels stay if the distances differ.
    const std::size_t lo = static_cast<std::size_t>(std::floor(rank));
    const std::size_t hi = std::min(sorted.size() - 1, lo + 1);
    const double limit = sorted[lo] + (sorted[hi] - sorted[lo]) * (rank - static_cast<double>(lo));
    std::vector<ColorF> kept;
    for (std::size_t i = 0; i < pixels.size(); ++i)
        if (distances[i] <= limit)
            kept.push_back(pixels[i]);
    return kept;
}

// Six times the channels' average median deviation, plus 0.4 of the standard deviation of all
// channel values around one common mean. That second part also grows with the colour's saturation:
// a uniform (200, 100, 0) has no median deviation but a spread of about 81.6, giving about 32.7. A
// uniform grey gives 0 and is raised to 8.
double estimate_tolerance(const std::vector<ColorF>& pixels)
{
    if (pixels.empty())
        return 12.0;
    double deviation_sum = 0.0;
    double sum = 0.0;
    for (std::size_t c = 0; c < 3; ++c) {
        std::vector<double> channel;
        channel.reserve(pixels.size());
        for (const ColorF& p : pixels) {
            channel.push_back(p[c]);
            sum += p[c];
        }
        // Passed as a copy, because the channel is turned into deviations next.
        const double median = median_of(channel);
        for (double& v : channel)
            v = std::abs(v - median);
        deviation_sum += median_of(std::move(channel));
    }
    const double n = 3.0 * static_cast<double>(pixels.size());
    const double mean = sum / n;
    double squares = 0.0;
    for (const ColorF& p : pixels)
        for (const double v : p)
            squares += (v - mean) * (v - mean);
    const double spread = std::sqrt(squares / n);
    const double base = 6.0 * deviation_sum / 3.0;
    const double tolerance = base + 0.4 * spread;
    // Must come before the clamp, which would hand a NaN through unchanged.
    if (!std::isfinite(tolerance))
        return 60.0;
    return std::clamp(tolerance, 8.0, 60.0);
}

Mask color_mask(const QImage& image, const ColorF& color, double tolerance)
{
    const std::optional<QImage> rgb = pixmap_to_array(image);
    if (!rgb)
        return {};
    Mask mask(rgb->width(), rgb->height());
    // Written as a negation so that NaN is turned away along with negative values; squaring a
    // negative tolerance would otherwise make it count as positive.
    if (!(tolerance >= 0.0))
        return mask;
    // Comparing squares saves a root per pixel. The limit is inclusive: at tolerance 5 a
    // difference of (3, 4, 0) still matches, and at 0 just the exact colour does.
    const double limit = tolerance * tolerance;
    for (int y = 0; y < rgb->height(); ++y) {
        const uchar* line = rgb->constScanLine(y);
        std::uint8_t* out = row_of(mask, y);
        for (int x = 0; x < rgb->width(); ++x) {
            const double dr = line[3 * x] - color[0];
            const double dg = line[3 * x + 1] - color[1];
            const double db = line[3 * x + 2] - color[2];
            out[x] = dr * dr + dg * dg + db * db <= limit ? 1 : 0;
        }
    }
    return mask;
}

// Runs are half-open, so x1 is the first column after the run.
bool component_has_point(const PixelComponent& component, int x, int y)
{
    return std::any_of(component.runs.begin(), component.runs.end(),
                       [x, y](const PixelRun& r) { return r.y == y && x >= r.x0 && x < r.x1; });
}

std::optional<Point> component_centroid(const PixelComponent& component)
{
    double sx = 0.0;
    double sy = 0.0;
    double n = 0.0;
    for (const PixelRun& r : component.runs) {
        if (r.x1 <= r.x0)
            continue;
        const double count = r.x1 - r.x0;
        // The sum of the run's columns as first plus last times half the count: x0 = 2 and x1 = 5
        // give (2 + 4) * 3 / 2 = 9 for columns 2, 3 and 4.
        sx += (static_cast<double>(r.x0) + static_cast<double>(r.x1 - 1)) * count / 2.0;
        sy += static_cast<double>(r.y) * count;
        n += count;
    }
    if (n <= 0.0)
        return std::nullopt;
    return Point{sx / n, sy / n};
}

// Builds the hull as a lower and an upper chain over the points sorted by x, then y. Points on a
// straight edge are left out, so collinear input comes back as its two ends. Non-finite points are
// skipped, since NaN would break the sort's ordering.
PointList convex_hull(const PointList& points)
{
    PointList pts;
    pts.reserve(points.size());
    for (const Point& p : points)
        if (std::isfinite(p.x) && std::isfinite(p.y))
            pts.push_back(p);
    std::sort(pts.begin(), pts.end(),
              [](const Point& a, const Point& b) { return a.x < b.x || (a.x == b.x && a.y < b.y); });
    pts.erase(std::unique(pts.begin(), pts.end(),
                          [](const Point& a, const Point& b) { return a.x == b.x && a.y == b.y; }),
              pts.end());
    if (pts.size() <= 1)
        return pts;
    // Above 0 when the path o, a, b turns from the x axis towards the y axis, 0 when the three are
    // in line. Popping at 0 as well is what removes points inside an edge.
    auto turn = [](const Point& o, const Point& a, const Point& b) {
        return (a.x - o.x) * (b.y - o.y) - (a.y - o.y) * (b.x - o.x);
    };
    PointList lower;
    for (const Point& p : pts) {
        while (lower.size() >= 2 && turn(lower[lower.size() - 2], lower.back(), p) <= 0.0)
            lower.pop_back();
        lower.push_back(p);
    }
    PointList upper;
    for (auto it = pts.rbegin(); it != pts.rend(); ++it) {
        while (upper.size() >= 2 && turn(upper[upper.size() - 2], upper.back(), *it) <= 0.0)
            upper.pop_back();
        upper.push_back(*it);
    }
    // Each chain ends where the other begins, so both last points go before joining; otherwise the
    // two extreme points would appear twice.
    lower.pop_back();
    upper.pop_back();
    lower.insert(lower.end(), upper.begin(), upper.end());
    return lower;
}

// The corners are pixel positions, not pixel edges, so a block 4 pixels wide and 3 high gives a 3
// by 2 rectangle.
std::optional<PointList> component_to_polygon(const PixelComponent& component)
{
    long long pixels = 0;
    PointList ends;
    for (const PixelRun& r : component.runs) {
        if (r.x1 <= r.x0)
            continue;
        pixels += r.x1 - r.x0;
        // The hull of a run's pixels is that of its two end pixels.
        ends.push_back(Point{double(r.x0), double(r.y)});
        ends.push_back(Point{double(r.x1 - 1), double(r.y)});
    }
    if (pixels < 3)
        return std::nullopt;
    PointList hull = convex_hull(ends);
    // Pixels in one straight line enclose no area and give no polygon, however many there are.
    if (hull.size() < 3)
        return std::nullopt;
    return hull;
}

} // namespace kelvoran
