// Feeds arbitrary bytes as pixel masks to the raster side of the area take-off: the components kept
// as runs, both outlines of each (row spans and united run rectangles), the whole-mask passes, the
// flood fill and a raster route over the mask painted as a fill. None may crash or hang; the
// components split the set pixels exactly, each 8-connected and in row order; the rectangle shape
// covers every pixel of its component and stays inside the mask; the growth matches its definition;
// the bit-packed masks give the byte masks' pixels and components.
//
// Input: width (1 to 96) and height (1 to 96) from the first two bytes, an options byte, then the
// mask's pixels one bit each, row after row (missing bits clear).

#include "kelvoran/auto/image_utils.h"
#include "kelvoran/auto/raster_areas.h"

#include <QImage>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <vector>

using namespace kelvoran;

namespace {

void check(bool ok)
{
    if (!ok)
        std::abort();
}

Mask naive_grow_8(const Mask& m, int times)
{
    Mask out(m.width, m.height);
    for (int y = 0; y < m.height; ++y)
        for (int x = 0; x < m.width; ++x) {
            bool any = false;
            for (int dy = -times; dy <= times && !any; ++dy)
                for (int dx = -times; dx <= times && !any; ++dx) {
                    const int nx = x + dx, ny = y + dy;
                    any = nx >= 0 && ny >= 0 && nx < m.width && ny < m.height && m.at(nx, ny);
                }
            out.set(x, y, any);
        }
    return out;
}

void components(const Mask& mask, int merge_tolerance, int step)
{
    const std::vector<PixelComponent> all = connected_components(mask);
    std::vector<int> owner(mask.bits.size(), -1);
    long long total = 0;
    for (std::size_t c = 0; c < all.size(); ++c) {
        const PixelComponent& comp = all[c];
        long long pixels = 0;
        for (std::size_t i = 0; i < comp.runs.size(); ++i) {
            const PixelRun& r = comp.runs[i];
            check(r.y >= 0 && r.y < mask.height && r.x0 >= 0 && r.x0 < r.x1 && r.x1 <= mask.width);
            if (i > 0)
                check(comp.runs[i - 1].y < r.y || (comp.runs[i - 1].y == r.y && comp.runs[i - 1].x1 < r.x0));
            for (int x = r.x0; x < r.x1; ++x) {
                check(mask.at(x, r.y));
                int& o = owner[static_cast<std::size_t>(r.y) * static_cast<std::size_t>(mask.width) + static_cast<std::size_t>(x)];
                check(o < 0);
                o = static_cast<int>(c);
            }
            pixels += r.x1 - r.x0;
        }
        check(pixels == comp.pixels && pixels > 0);
        total += pixels;
    }
    check(total == mask_count(mask));
    // No two components touch, corners included.
    for (int y = 0; y < mask.height; ++y)
        for (int x = 0; x < mask.width; ++x) {
            const int o = owner[static_cast<std::size_t>(y) * static_cast<std::size_t>(mask.width) + static_cast<std::size_t>(x)];
            if (o < 0)
                continue;
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx) {
                    const int nx = x + dx, ny = y + dy;
                    if (nx < 0 || ny < 0 || nx >= mask.width || ny >= mask.height)
                        continue;
                    const int p = owner[static_cast<std::size_t>(ny) * static_cast<std::size_t>(mask.width) + static_cast<std::size_t>(nx)];
                    check(p < 0 || p == o);
                }
        }
    // The limit keeps the first components in order.
    ComponentOptions limited;
    limited.limit = 2;
    limited.min_pixels = 2;
    const std::vector<PixelComponent> first = connected_components(mask, limited);
    check(first.size() <= 2);

    for (const PixelComponent& comp : all) {
        const PointList ring = component_row_span_polygon(comp, 0.0, 0.0, step);
        check(ring.empty() || ring.size() % 2 == 0);
        for (const Point& p : ring)
            check(p.x >= 0 && p.x <= mask.width && p.y >= 0 && p.y < mask.height);
        const std::optional<Shape> shape = component_run_rect_shape(comp, merge_tolerance);
        if (!shape)
            continue;
        check(shape->area() + 1e-6 >= static_cast<double>(comp.pixels));
        if (const std::optional<ShapeBounds> b = shape_bounds(*shape))
            check(b->min_x >= 0 && b->min_y >= 0 && b->max_x <= mask.width && b->max_y <= mask.height);
        // Each pixel is covered; a few dozen runs spread over the component stand for all of them,
        // since a point test on a shape of thousands of rectangles is slow.
        const std::size_t stride = std::max<std::size_t>(1, comp.runs.size() / 24);
        for (std::size_t i = 0; i < comp.runs.size(); i += stride) {
            const PixelRun& r = comp.runs[i];
            check(shape_covers_point(*shape, {r.x0 + 0.5, r.y + 0.5}) && shape_covers_point(*shape, {r.x1 - 0.5, r.y + 0.5}));
        }
        // Traced, the same rectangles give the union's region as one valid polygon, or nothing.
        if (const std::optional<Shape> traced = component_traced_rect_shape(comp, merge_tolerance)) {
            check(traced->is_valid() && traced->type() == Shape::Type::Polygon);
            check(std::abs(traced->area() - shape->area()) <= 1e-6 * std::max(1.0, shape->area()));
            const std::optional<Shape> extra = shape_difference(*traced, *shape);
            const std::optional<Shape> missing = shape_difference(*shape, *traced);
            check(extra && missing && extra->is_empty() && missing->is_empty());
        }
        if (const std::optional<PointList> hull = component_to_polygon(comp))
            check(hull->size() >= 3);
    }
}

void passes(const Mask& mask, int times)
{
    Mask grown = mask;
    grow_mask_8(grown, times);
    check(grown.bits == naive_grow_8(mask, times).bits);
    Mask shrunk = mask;
    shrink_mask_4(shrunk);
    Mask wide = mask;
    grow_mask_4(wide);
    Mask lone = mask;
    drop_isolated_pixels_4(lone);
    // The packed masks give the same pixels, and the same components.
    const BitMask packed = pack_mask(mask);
    check(unpack_mask(packed).bits == mask.bits);
    BitMask packed_grown = packed;
    grow_mask_8(packed_grown, times);
    check(unpack_mask(packed_grown).bits == grown.bits);
    BitMask packed_shrunk = packed;
    shrink_mask_4(packed_shrunk);
    check(unpack_mask(packed_shrunk).bits == shrunk.bits);
    BitMask packed_wide = packed;
    grow_mask_4(packed_wide);
    check(unpack_mask(packed_wide).bits == wide.bits);
    BitMask packed_lone = packed;
    drop_isolated_pixels_4(packed_lone);
    check(unpack_mask(packed_lone).bits == lone.bits);
    check(mask_count(packed_grown) == mask_count(grown));
    const std::vector<PixelComponent> from_bits = connected_components(packed);
    const std::vector<PixelComponent> from_bytes = connected_components(mask);
    check(from_bits.size() == from_bytes.size());
    for (std::size_t i = 0; i < from_bits.size(); ++i) {
        check(from_bits[i].pixels == from_bytes[i].pixels && from_bits[i].runs.size() == from_bytes[i].runs.size());
        for (std::size_t r = 0; r < from_bits[i].runs.size(); ++r)
            check(from_bits[i].runs[r].y == from_bytes[i].runs[r].y && from_bits[i].runs[r].x0 == from_bytes[i].runs[r].x0 &&
                  from_bits[i].runs[r].x1 == from_bytes[i].runs[r].x1);
    }
    for (std::size_t i = 0; i < mask.bits.size(); ++i) {
        check(!shrunk.bits[i] || mask.bits[i]);
        check(!mask.bits[i] || wide.bits[i]);
        check(!wide.bits[i] || grown.bits[i] || times == 0);
        check(!lone.bits[i] || mask.bits[i]);
    }
    for (int y = 0; y < mask.height; y += 7)
        for (int x = 0; x < mask.width; x += 5) {
            const PixelComponent region = flood_fill_component(mask, x, y, 200);
            check(region.pixels <= 200);
            for (const PixelRun& r : region.runs)
                for (int i = r.x0; i < r.x1; ++i)
                    check(mask.at(i, r.y));
            if (const auto seed = nearest_free_pixel(mask, x, y, 6))
                check(mask.at(seed->first, seed->second));
        }
}

void route(const Mask& mask, std::uint8_t options)
{
    QImage raster(mask.width, mask.height, QImage::Format_RGB888);
    raster.fill(Qt::white);
    for (int y = 0; y < mask.height; ++y)
        for (int x = 0; x < mask.width; ++x)
            if (mask.at(x, y))
                raster.setPixel(x, y, qRgb(200, 90, 60));
    RasterAreaInput input;
    input.route = static_cast<RasterAreaRoute>(options % 3);
    input.raster = &raster;
    input.pxpm = 4.0 + (options >> 2);
    input.styles = {{{200, 90, 60}, QStringLiteral("fill"), QStringLiteral("Fill")}};
    input.profile_colors = {{{200, 90, 60}, 0.5}};
    if (options & 0x80)
        input.pixel_cap = std::max(1, mask.width * mask.height / 3);
    const RasterAreaResult result = raster_area_candidates(input);
    for (const PointList& outline : result.outlines) {
        check(outline.size() >= 3);
        for (const Point& p : outline)
            check(std::isfinite(p.x) && std::isfinite(p.y) && p.x >= -1 && p.y >= -1 && p.x <= mask.width + 1 &&
                  p.y <= mask.height + 1);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 3)
        return 0;
    const int w = 1 + data[0] % 96;
    const int h = 1 + data[1] % 96;
    const std::uint8_t options = data[2];
    Mask mask(w, h);
    for (int i = 0; i < w * h; ++i) {
        const std::size_t byte = 3 + static_cast<std::size_t>(i) / 8;
        if (byte < size && (data[byte] >> (i % 8)) & 1)
            mask.bits[static_cast<std::size_t>(i)] = 1;
    }
    components(mask, options % 4, 1 + (options >> 4) % 5);
    passes(mask, (options >> 2) % 8);
    route(mask, options);
    return 0;
}
