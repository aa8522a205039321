#pragma once
// A page interpreted once into display lists of horizontal strips, which the render's bands replay
// while the interpretation goes on. Private to src/kelvoran/pdf/.

#include "kelvoran/pdf/pdf_engine_internal.h"

#include <atomic>

namespace kelvoran::pdf_strips {

// Where the strips of a page lie: horizontal strips of equal height over the page turned by the
// user rotation, in points, each widened by a margin for anti-aliasing and the rounding of the
// raster's rows.
struct StripGeometry
{
    fz_matrix turn = fz_identity;
    float top = 0.0f;
    float height = 1.0f;
    float margin = 0.0f;
    int count = 1;
};

// One strip's display lists, in drawing order, as the interpretation of the page makes them: a band
// replays each as soon as it is published, so the bands draw while the page is still being read.
// The writer fills `chunks` up to `count` and then raises `state`; readers take what `state` says
// is there. The array never moves, so reading it needs no lock.
struct StripFeed
{
    static constexpr int kCapacity = 512;
    static constexpr int kClosed = 1 << 30;
    static constexpr int kCountMask = kClosed - 1;

    fz_display_list* chunks[kCapacity] = {};
    // Lists published so far, with kClosed once no more will come.
    std::atomic<int> state{0};
    // Lists the writer has put into `chunks` (the writer's own count).
    int count = 0;

    void publish(fz_display_list* list)
    {
        chunks[count++] = list;
        state.fetch_add(1, std::memory_order_release);
        state.notify_all();
    }
    void close()
    {
        state.fetch_or(kClosed, std::memory_order_release);
        state.notify_all();
    }
};

// A strip's list being written and its list device.
struct StripSink
{
    fz_display_list* list;
    fz_device* device;
    // The device of the list just published, while the next is being made.
    fz_device* retired;
    // Calls written into the list since it began.
    int calls;
};

// Interprets the page once into display lists of its strips, publishing each strip's lists to its
// feed as they are made (the last when the page is done). `sinks` has room for geometry.count
// strips. On failure (a cancel included) the lists not yet published are dropped; the caller
// closes the feeds either way.
bool list_page_in_strips(fz_context* ctx, fz_page* page, const StripGeometry& geometry, StripSink* sinks,
                         StripFeed* feeds, fz_cookie* cookie, ErrorText& error);

} // namespace kelvoran::pdf_strips
