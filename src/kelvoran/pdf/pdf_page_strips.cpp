#include "kelvoran/pdf/pdf_page_strips.h"

#include <algorithm>
#include <cmath>

namespace kelvoran::pdf_strips {

namespace {

// A device that hands each drawing call on to the list devices of the strips it reaches, by its
// bounds; clips, groups, masks and every other call that opens or closes a state go to all of
// them, so that each strip's lists are whole on their own. What a pattern cell draws is in the
// pattern's space, so inside a tile everything goes to all.
//
// A strip's list is published and a new one begun every so many calls, where the replay allows a
// cut: the band's draw device keeps its clips and groups from one list to the next, but a replay
// skips a clip, mask or group whose area is empty up to its end, and a tile's cell, so no list
// ends inside one of those (nor inside a mask's definition).
struct StripDevice
{
    fz_device super;
    StripSink* sinks;
    StripFeed* feeds;
    fz_rect bounds;
    StripGeometry geometry;
    int tile_depth;
};

// Calls in a strip's list before it is published, where it may be cut: enough that a list is worth
// a replay, few enough that a band starts soon after the page's interpretation does.
constexpr int kStripChunkCalls = 128;

void strip_range(const StripDevice* dev, fz_rect bounds, int& first, int& last)
{
    first = 0;
    last = dev->geometry.count - 1;
    if (dev->tile_depth > 0)
        return;
    const fz_rect turned = fz_transform_rect(bounds, dev->geometry.turn);
    // Empty, infinite or not a number: everywhere.
    if (!(turned.y0 <= turned.y1) || fz_is_infinite_rect(bounds))
        return;
    const StripGeometry& g = dev->geometry;
    const double from = (double(turned.y0) - g.margin - g.top) / g.height * g.count;
    const double to = (double(turned.y1) + g.margin - g.top) / g.height * g.count;
    first = static_cast<int>(std::clamp(std::floor(from), 0.0, double(g.count - 1)));
    last = static_cast<int>(std::clamp(std::floor(to), 0.0, double(g.count - 1)));
}

StripDevice* strip_device(fz_device* dev)
{
    return reinterpret_cast<StripDevice*>(dev);
}

// The forwarding runs inside MuPDF's calls, which may leave by longjmp: nothing here has a
// destructor.

// Publishes the strip's list and begins the next, whose device starts with the clips, masks and
// groups open in the last. The sink holds what is its own at every point MuPDF may leave by
// longjmp, and a published list belongs to the feed.
void cut_strip(fz_context* ctx, StripDevice* dev, int i)
{
    StripSink& sink = dev->sinks[i];
    fz_close_device(ctx, sink.device);
    dev->feeds[i].publish(sink.list);
    sink.list = nullptr;
    sink.retired = sink.device;
    sink.device = nullptr;
    sink.calls = 0;
    sink.list = fz_new_display_list(ctx, dev->bounds);
    sink.device = fz_new_list_device(ctx, sink.list);
    const int open = sink.retired->container_len;
    if (open > 0) {
        sink.device->container = fz_malloc_array(ctx, open, fz_device_container_stack);
        sink.device->container_cap = open;
        std::memcpy(sink.device->container, sink.retired->container,
                    static_cast<std::size_t>(open) * sizeof(fz_device_container_stack));
        sink.device->container_len = open;
    }
    fz_drop_device(ctx, sink.retired);
    sink.retired = nullptr;
}

template <typename Forward> void to_strips(fz_device* d, int first, int last, const Forward& forward)
{
    StripDevice* dev = strip_device(d);
    for (int i = first; i <= last; ++i) {
        forward(dev->sinks[i].device);
        ++dev->sinks[i].calls;
    }
}

template <typename Forward> void to_all_strips(fz_device* d, const Forward& forward)
{
    to_strips(d, 0, strip_device(d)->geometry.count - 1, forward);
}

// Whether the strips' lists may end here. Each list device keeps the clips, masks and groups open
// in it with their areas (each within the one around it), and the next list's device starts with
// the same, so a list may close what one before it opened; but a replay skips a state whose area
// is empty up to its end, and a tile's cell or a mask's definition must stay in one list.
bool strips_may_cut(const StripDevice* dev)
{
    if (dev->tile_depth > 0)
        return false;
    const fz_device* list_device = dev->sinks[0].device;
    const int open = list_device->container_len;
    if (open == 0)
        return true;
    // Not a number counts as empty, and so does a sliver that the replay might find empty.
    const fz_rect area = list_device->container[open - 1].scissor;
    if (!(area.x1 - area.x0 > 1e-3f) || !(area.y1 - area.y0 > 1e-3f))
        return false;
    for (int i = 0; i < open; ++i) {
        const int type = list_device->container[i].type;
        if (type == fz_device_container_stack_is_mask || type == fz_device_container_stack_is_tile)
            return false;
    }
    return true;
}

// A drawing call, to the strips it reaches; a strip whose list is long enough is cut before it.
template <typename Forward>
void to_strips_reached(fz_context* ctx, fz_device* d, fz_rect bounds, const Forward& forward)
{
    StripDevice* dev = strip_device(d);
    int first = 0, last = 0;
    strip_range(dev, bounds, first, last);
    int may_cut = -1;
    for (int i = first; i <= last; ++i) {
        if (dev->sinks[i].calls < kStripChunkCalls || dev->feeds[i].count >= StripFeed::kCapacity - 1)
            continue;
        if (may_cut < 0)
            may_cut = strips_may_cut(dev) ? 1 : 0;
        if (may_cut == 1)
            cut_strip(ctx, dev, i);
    }
    to_strips(d, first, last, forward);
}

void strip_fill_path(fz_context* ctx, fz_device* d, const fz_path* path, int even_odd, fz_matrix ctm,
                     fz_colorspace* cs, const float* color, float alpha, fz_color_params params)
{
    to_strips_reached(ctx, d, fz_bound_path(ctx, path, nullptr, ctm), [&](fz_device* strip) {
        fz_fill_path(ctx, strip, path, even_odd, ctm, cs, color, alpha, params);
    });
}

void strip_stroke_path(fz_context* ctx, fz_device* d, const fz_path* path, const fz_stroke_state* stroke,
                       fz_matrix ctm, fz_colorspace* cs, const float* color, float alpha,
                       fz_color_params params)
{
    to_strips_reached(ctx, d, fz_bound_path(ctx, path, stroke, ctm), [&](fz_device* strip) {
        fz_stroke_path(ctx, strip, path, stroke, ctm, cs, color, alpha, params);
    });
}

void strip_clip_path(fz_context* ctx, fz_device* d, const fz_path* path, int even_odd, fz_matrix ctm,
                     fz_rect scissor)
{
    to_all_strips(d, [&](fz_device* strip) { fz_clip_path(ctx, strip, path, even_odd, ctm, scissor); });
}

void strip_clip_stroke_path(fz_context* ctx, fz_device* d, const fz_path* path, const fz_stroke_state* stroke,
                            fz_matrix ctm, fz_rect scissor)
{
    to_all_strips(d, [&](fz_device* strip) { fz_clip_stroke_path(ctx, strip, path, stroke, ctm, scissor); });
}

void strip_fill_text(fz_context* ctx, fz_device* d, const fz_text* text, fz_matrix ctm, fz_colorspace* cs,
                     const float* color, float alpha, fz_color_params params)
{
    to_strips_reached(ctx, d, fz_bound_text(ctx, text, nullptr, ctm), [&](fz_device* strip) {
        fz_fill_text(ctx, strip, text, ctm, cs, color, alpha, params);
    });
}

void strip_stroke_text(fz_context* ctx, fz_device* d, const fz_text* text, const fz_stroke_state* stroke,
                       fz_matrix ctm, fz_colorspace* cs, const float* color, float alpha,
                       fz_color_params params)
{
    to_strips_reached(ctx, d, fz_bound_text(ctx, text, stroke, ctm), [&](fz_device* strip) {
        fz_stroke_text(ctx, strip, text, stroke, ctm, cs, color, alpha, params);
    });
}

void strip_clip_text(fz_context* ctx, fz_device* d, const fz_text* text, fz_matrix ctm, fz_rect scissor)
{
    to_all_strips(d, [&](fz_device* strip) { fz_clip_text(ctx, strip, text, ctm, scissor); });
}

void strip_clip_stroke_text(fz_context* ctx, fz_device* d, const fz_text* text, const fz_stroke_state* stroke,
                            fz_matrix ctm, fz_rect scissor)
{
    to_all_strips(d, [&](fz_device* strip) { fz_clip_stroke_text(ctx, strip, text, stroke, ctm, scissor); });
}

void strip_ignore_text(fz_context* ctx, fz_device* d, const fz_text* text, fz_matrix ctm)
{
    to_all_strips(d, [&](fz_device* strip) { fz_ignore_text(ctx, strip, text, ctm); });
}

void strip_fill_shade(fz_context* ctx, fz_device* d, fz_shade* shade, fz_matrix ctm, float alpha,
                      fz_color_params params)
{
    to_strips_reached(ctx, d, fz_bound_shade(ctx, shade, ctm),
                      [&](fz_device* strip) { fz_fill_shade(ctx, strip, shade, ctm, alpha, params); });
}

void strip_fill_image(fz_context* ctx, fz_device* d, fz_image* image, fz_matrix ctm, float alpha,
                      fz_color_params params)
{
    to_strips_reached(ctx, d, fz_transform_rect(fz_unit_rect, ctm),
                      [&](fz_device* strip) { fz_fill_image(ctx, strip, image, ctm, alpha, params); });
}

void strip_fill_image_mask(fz_context* ctx, fz_device* d, fz_image* image, fz_matrix ctm, fz_colorspace* cs,
                           const float* color, float alpha, fz_color_params params)
{
    to_strips_reached(ctx, d, fz_transform_rect(fz_unit_rect, ctm), [&](fz_device* strip) {
        fz_fill_image_mask(ctx, strip, image, ctm, cs, color, alpha, params);
    });
}

void strip_clip_image_mask(fz_context* ctx, fz_device* d, fz_image* image, fz_matrix ctm, fz_rect scissor)
{
    to_all_strips(d, [&](fz_device* strip) { fz_clip_image_mask(ctx, strip, image, ctm, scissor); });
}

void strip_pop_clip(fz_context* ctx, fz_device* d)
{
    to_all_strips(d, [&](fz_device* strip) { fz_pop_clip(ctx, strip); });
}

void strip_begin_mask(fz_context* ctx, fz_device* d, fz_rect area, int luminosity, fz_colorspace* cs,
                      const float* bc, fz_color_params params)
{
    to_all_strips(d, [&](fz_device* strip) { fz_begin_mask(ctx, strip, area, luminosity, cs, bc, params); });
}

void strip_end_mask(fz_context* ctx, fz_device* d)
{
    to_all_strips(d, [&](fz_device* strip) { fz_end_mask(ctx, strip); });
}

void strip_begin_group(fz_context* ctx, fz_device* d, fz_rect area, fz_colorspace* cs, int isolated,
                       int knockout, int blendmode, float alpha)
{
    to_all_strips(d, [&](fz_device* strip) {
        fz_begin_group(ctx, strip, area, cs, isolated, knockout, blendmode, alpha);
    });
}

void strip_end_group(fz_context* ctx, fz_device* d)
{
    to_all_strips(d, [&](fz_device* strip) { fz_end_group(ctx, strip); });
}

int strip_begin_tile(fz_context* ctx, fz_device* d, fz_rect area, fz_rect view, float xstep, float ystep,
                     fz_matrix ctm, int id)
{
    // The lists keep no cells of their own: the cell is always sent.
    to_all_strips(
        d, [&](fz_device* strip) { (void)fz_begin_tile_id(ctx, strip, area, view, xstep, ystep, ctm, id); });
    ++strip_device(d)->tile_depth;
    return 0;
}

void strip_end_tile(fz_context* ctx, fz_device* d)
{
    --strip_device(d)->tile_depth;
    to_all_strips(d, [&](fz_device* strip) { fz_end_tile(ctx, strip); });
}

void strip_render_flags(fz_context* ctx, fz_device* d, int set, int clear)
{
    to_all_strips(d, [&](fz_device* strip) { fz_render_flags(ctx, strip, set, clear); });
}

void strip_set_default_colorspaces(fz_context* ctx, fz_device* d, fz_default_colorspaces* spaces)
{
    to_all_strips(d, [&](fz_device* strip) { fz_set_default_colorspaces(ctx, strip, spaces); });
}

void strip_begin_layer(fz_context* ctx, fz_device* d, const char* name)
{
    to_all_strips(d, [&](fz_device* strip) { fz_begin_layer(ctx, strip, name); });
}

void strip_end_layer(fz_context* ctx, fz_device* d)
{
    to_all_strips(d, [&](fz_device* strip) { fz_end_layer(ctx, strip); });
}

void strip_close(fz_context* ctx, fz_device* d)
{
    to_all_strips(d, [&](fz_device* strip) { fz_close_device(ctx, strip); });
}

} // namespace

bool list_page_in_strips(fz_context* ctx, fz_page* page, const StripGeometry& geometry, StripSink* sinks,
                         StripFeed* feeds, fz_cookie* cookie, ErrorText& error)
{
    StripDevice* dev = nullptr;
    bool ok = true;
    fz_var(dev);
    fz_var(ok);
    for (int i = 0; i < geometry.count; ++i)
        sinks[i] = StripSink{nullptr, nullptr, nullptr, 0};
    fz_try(ctx)
    {
        const fz_rect bounds = fz_bound_page(ctx, page);
        for (int i = 0; i < geometry.count; ++i) {
            sinks[i].list = fz_new_display_list(ctx, bounds);
            sinks[i].device = fz_new_list_device(ctx, sinks[i].list);
        }
        dev = fz_new_derived_device(ctx, StripDevice);
        dev->sinks = sinks;
        dev->feeds = feeds;
        dev->bounds = bounds;
        dev->geometry = geometry;
        dev->tile_depth = 0;
        dev->super.close_device = strip_close;
        dev->super.fill_path = strip_fill_path;
        dev->super.stroke_path = strip_stroke_path;
        dev->super.clip_path = strip_clip_path;
        dev->super.clip_stroke_path = strip_clip_stroke_path;
        dev->super.fill_text = strip_fill_text;
        dev->super.stroke_text = strip_stroke_text;
        dev->super.clip_text = strip_clip_text;
        dev->super.clip_stroke_text = strip_clip_stroke_text;
        dev->super.ignore_text = strip_ignore_text;
        dev->super.fill_shade = strip_fill_shade;
        dev->super.fill_image = strip_fill_image;
        dev->super.fill_image_mask = strip_fill_image_mask;
        dev->super.clip_image_mask = strip_clip_image_mask;
        dev->super.pop_clip = strip_pop_clip;
        dev->super.begin_mask = strip_begin_mask;
        dev->super.end_mask = strip_end_mask;
        dev->super.begin_group = strip_begin_group;
        dev->super.end_group = strip_end_group;
        dev->super.begin_tile = strip_begin_tile;
        dev->super.end_tile = strip_end_tile;
        dev->super.render_flags = strip_render_flags;
        dev->super.set_default_colorspaces = strip_set_default_colorspaces;
        dev->super.begin_layer = strip_begin_layer;
        dev->super.end_layer = strip_end_layer;
        fz_run_page(ctx, page, &dev->super, fz_identity, cookie);
        fz_close_device(ctx, &dev->super);
        for (int i = 0; i < geometry.count; ++i) {
            fz_drop_device(ctx, sinks[i].device);
            sinks[i].device = nullptr;
            feeds[i].publish(sinks[i].list);
            sinks[i].list = nullptr;
        }
    }
    fz_always(ctx)
    {
        fz_drop_device(ctx, reinterpret_cast<fz_device*>(dev));
    }
    fz_catch(ctx)
    {
        for (int i = 0; i < geometry.count; ++i) {
            fz_drop_device(ctx, sinks[i].retired);
            fz_drop_device(ctx, sinks[i].device);
            fz_drop_display_list(ctx, sinks[i].list);
            sinks[i] = StripSink{nullptr, nullptr, nullptr, 0};
        }
        ok = false;
        keep_message(ctx, error);
    }
    return ok;
}

} // namespace kelvoran::pdf_strips
