#include "kelvoran/auto/image_utils.h"
#include "kelvoran/auto/mask_words.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

// The whole-mask passes of the raster take-offs: growing, shrinking and combining masks of a byte per
// pixel and their bit-packed form.

namespace kelvoran {

using namespace mask_words;

namespace {

// The 4-neighbour rules from the centre, left, right, upper and lower pixels, on words of either
// eight byte pixels of 0 and 1 or 64 packed ones alike.
struct GrowRule4
{
    std::uint64_t operator()(std::uint64_t c, std::uint64_t l, std::uint64_t r, std::uint64_t u,
                             std::uint64_t d) const
    {
        return c | l | r | u | d;
    }
};
struct ShrinkRule4
{
    std::uint64_t operator()(std::uint64_t c, std::uint64_t l, std::uint64_t r, std::uint64_t u,
                             std::uint64_t d) const
    {
        return c & l & r & u & d;
    }
};
struct LoneRule4
{
    std::uint64_t operator()(std::uint64_t c, std::uint64_t l, std::uint64_t r, std::uint64_t u,
                             std::uint64_t d) const
    {
        return c & (l | r | u | d);
    }
};

// Rewrites every pixel from its 4-neighbourhood in the mask as it was before the pass; the rows
// above and below are kept as they were in padded row buffers, so the pass needs no copy of the
// mask. The rule works on bytes of 0 and 1 with plain bit operations, so the loop vectorises.
template <class Rule> void cross_pass(Mask& mask, Rule rule)
{
    if (!mask_usable(mask))
        return;
    const std::size_t w = static_cast<std::size_t>(mask.width);
    std::vector<std::uint8_t> above(w + 2, 0);
    std::vector<std::uint8_t> here(w + 2, 0);
    std::vector<std::uint8_t> below(w + 2, 0);
    auto load = [&](std::vector<std::uint8_t>& buffer, int y) {
        std::memcpy(buffer.data() + 1, row_of(mask, y), w);
    };
    load(here, 0);
    for (int y = 0; y < mask.height; ++y) {
        if (y + 1 < mask.height)
            load(below, y + 1);
        else
            std::fill(below.begin(), below.end(), 0);
        const std::uint8_t* h = here.data();
        const std::uint8_t* u = above.data();
        const std::uint8_t* d = below.data();
        bytewise(row_of(mask, y), w, [&](std::size_t x, std::uint64_t, auto read) {
            return rule(read(h + x + 1), read(h + x), read(h + x + 2), read(u + x + 1), read(d + x + 1));
        });
        std::swap(above, here);
        std::swap(here, below);
    }
}

} // namespace

void grow_mask_8(Mask& mask, int times)
{
    if (times <= 0 || !mask_usable(mask))
        return;
    const int w = mask.width;
    const int h = mask.height;
    const int t = std::min(times, std::max(w, h));
    const std::size_t uw = static_cast<std::size_t>(w);
    // Rows: a pixel is set when any pixel within t columns is. Small reaches OR shifted copies of a
    // padded row (vectorised); large ones slide a running count.
    std::vector<std::uint8_t> pad(uw + 2 * static_cast<std::size_t>(t), 0);
    // Rows without a set pixel stay as they are in the row pass and add nothing to the columns.
    std::vector<char> filled(static_cast<std::size_t>(h), 0);
    for (int y = 0; y < h; ++y) {
        std::uint8_t* __restrict src = row_of(mask, y);
        if (!row_has_set_pixel(src, uw))
            continue;
        filled[static_cast<std::size_t>(y)] = 1;
        std::memcpy(pad.data() + t, src, uw);
        if (t <= 16) {
            const std::uint8_t* p = pad.data();
            bytewise(src, uw, [&](std::size_t x, std::uint64_t, auto read) {
                std::uint64_t v = read(p + x + t);
                for (int k = 1; k <= t; ++k)
                    v |= read(p + x + t - k) | read(p + x + t + k);
                return v;
            });
        } else {
            int count = 0;
            for (int x = 0; x < 2 * t; ++x)
                count += pad[static_cast<std::size_t>(x)];
            for (std::size_t x = 0; x < uw; ++x) {
                count += pad[x + 2 * static_cast<std::size_t>(t)];
                src[x] = count > 0 ? 1 : 0;
                count -= pad[x];
            }
        }
    }
    // Columns: the rows y - t .. y + t ORed; the rows already rewritten are kept as they were in a
    // ring of t + 1 rows.
    const std::size_t slots = static_cast<std::size_t>(t) + 1;
    std::vector<std::uint8_t> ring(slots * uw);
    std::vector<std::uint8_t> out(uw);
    for (int y = 0; y < h; ++y) {
        std::uint8_t* src = row_of(mask, y);
        if (filled[static_cast<std::size_t>(y)])
            std::copy(src, src + w, ring.data() + (static_cast<std::size_t>(y) % slots) * uw);
        bool any = false;
        for (int k = std::max(0, y - t); k <= std::min(h - 1, y + t); ++k) {
            if (!filled[static_cast<std::size_t>(k)])
                continue;
            const std::uint8_t* in =
                k <= y ? ring.data() + (static_cast<std::size_t>(k) % slots) * uw : row_of(mask, k);
            if (!any)
                std::copy(in, in + uw, out.begin());
            else
                bytewise(out.data(), uw,
                         [&](std::size_t x, std::uint64_t v, auto read) { return v | read(in + x); });
            any = true;
        }
        if (any)
            std::copy(out.begin(), out.end(), src);
    }
}

void grow_mask_4(Mask& mask)
{
    cross_pass(mask, GrowRule4{});
}

void shrink_mask_4(Mask& mask)
{
    cross_pass(mask, ShrinkRule4{});
}

void drop_isolated_pixels_4(Mask& mask)
{
    cross_pass(mask, LoneRule4{});
}

void mask_and(Mask& a, const Mask& b)
{
    if (a.width != b.width || a.height != b.height || a.bits.size() != b.bits.size())
        return;
    const std::uint8_t* y = b.bits.data();
    bytewise(a.bits.data(), a.bits.size(),
             [y](std::size_t i, std::uint64_t v, auto read) { return v & read(y + i); });
}

void mask_and_not(Mask& a, const Mask& b)
{
    if (a.width != b.width || a.height != b.height || a.bits.size() != b.bits.size())
        return;
    const std::uint8_t* y = b.bits.data();
    bytewise(a.bits.data(), a.bits.size(), [y](std::size_t i, std::uint64_t v, auto read) {
        return v & ~read(y + i) & 0x0101010101010101ULL;
    });
}

long long mask_count(const Mask& mask)
{
    long long n = 0;
    std::size_t i = 0;
    const std::uint8_t* p = mask.bits.data();
    for (; i + 8 <= mask.bits.size(); i += 8) {
        const std::uint64_t v = load_word(p + i);
        if (v != 0)
            for (int k = 0; k < 8; ++k)
                n += p[i + static_cast<std::size_t>(k)] != 0;
    }
    for (; i < mask.bits.size(); ++i)
        n += p[i] != 0;
    return n;
}

// ---- Bit-packed masks ------------------------------------------------------------------------------

BitMask::BitMask(int w, int h)
    : width(std::max(0, w))
    , height(std::max(0, h))
    , stride((static_cast<std::size_t>(width) + 63) / 64)
    , words(stride * static_cast<std::size_t>(height), 0)
{
}

BitMask pack_mask(const Mask& mask)
{
    BitMask out(mask.width, mask.height);
    if (!mask_usable(mask))
        return out;
    for (int y = 0; y < mask.height; ++y) {
        const std::uint8_t* in =
            mask.bits.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(mask.width);
        std::uint64_t* row = out.row(y);
        for (int x = 0; x < mask.width; ++x)
            row[x >> 6] |= static_cast<std::uint64_t>(in[x] != 0) << (x & 63);
    }
    return out;
}

Mask unpack_mask(const BitMask& mask)
{
    Mask out(mask.width, mask.height);
    for (int y = 0; y < mask.height; ++y) {
        const std::uint64_t* row = mask.row(y);
        std::uint8_t* dst = row_of(out, y);
        for (int x = 0; x < mask.width; ++x)
            dst[x] = static_cast<std::uint8_t>((row[x >> 6] >> (x & 63)) & 1U);
    }
    return out;
}

namespace {

bool bit_mask_usable(const BitMask& mask)
{
    return mask.width > 0 && mask.height > 0 &&
           mask.stride == (static_cast<std::size_t>(mask.width) + 63) / 64 &&
           mask.words.size() >= mask.stride * static_cast<std::size_t>(mask.height);
}

// The bits of the row's last word that lie inside the row.
std::uint64_t last_word_bits(int width)
{
    const int used = width & 63;
    return used == 0 ? ~std::uint64_t{0} : (std::uint64_t{1} << used) - 1;
}

// Word i of the row moved by s columns: towards higher columns (bit x to x + s) or lower ones;
// bits moved in from outside the row are clear.
inline std::uint64_t shifted_word(const std::uint64_t* row, std::size_t n, std::size_t i, int s, bool up)
{
    const std::size_t q = static_cast<std::size_t>(s >> 6);
    const int r = s & 63;
    auto word = [&](std::ptrdiff_t k) -> std::uint64_t {
        return k >= 0 && static_cast<std::size_t>(k) < n ? row[k] : 0;
    };
    const std::ptrdiff_t at = static_cast<std::ptrdiff_t>(i);
    const std::ptrdiff_t d = static_cast<std::ptrdiff_t>(q);
    if (up) {
        const std::uint64_t hi = word(at - d);
        if (r == 0)
            return hi;
        return (hi << r) | (word(at - d - 1) >> (64 - r));
    }
    const std::uint64_t lo = word(at + d);
    if (r == 0)
        return lo;
    return (lo >> r) | (word(at + d + 1) << (64 - r));
}

// A row ORed with itself moved s columns either way (the bits past the width cleared after).
void or_shifted_both_ways(std::uint64_t* row, std::uint64_t* scratch, std::size_t n, int s,
                          std::uint64_t tail)
{
    std::copy(row, row + n, scratch);
    if (s == 1) {
        for (std::size_t i = 0; i < n; ++i) {
            const std::uint64_t w = scratch[i];
            const std::uint64_t before = i > 0 ? scratch[i - 1] : 0;
            const std::uint64_t after = i + 1 < n ? scratch[i + 1] : 0;
            row[i] = w | (w << 1) | (before >> 63) | (w >> 1) | (after << 63);
        }
    } else {
        for (std::size_t i = 0; i < n; ++i)
            row[i] =
                scratch[i] | shifted_word(scratch, n, i, s, true) | shifted_word(scratch, n, i, s, false);
    }
    row[n - 1] &= tail;
}

} // namespace

void grow_mask_8(BitMask& mask, int times)
{
    if (times <= 0 || !bit_mask_usable(mask))
        return;
    const int h = mask.height;
    const int t = std::min(times, std::max(mask.width, h));
    const std::size_t n = mask.stride;
    const std::uint64_t tail = last_word_bits(mask.width);
    // Rows first, then columns (the square is the product of the two segments). A reach of a grows
    // to a + s by ORing copies moved s either way while s <= a + 1 (cut at the mask's edge, a
    // stretch still holds a + 1 pixels), so the reach doubles each step.
    std::vector<std::uint64_t> scratch(n);
    auto grow_row = [&](std::uint64_t* row) {
        bool any = false;
        for (std::size_t i = 0; i < n && !any; ++i)
            any = row[i] != 0;
        if (!any)
            return false;
        for (int reach = 0; reach < t;) {
            const int s = std::min(reach + 1, t - reach);
            or_shifted_both_ways(row, scratch.data(), n, s, tail);
            reach += s;
        }
        return true;
    };
    if (t <= 8) {
        // Small reaches in one sweep down the mask: the rows y - t .. y + t, each grown along its
        // row once, kept in a ring of 2t + 1 rows; a row is read before it is rewritten.
        const std::size_t slots = 2 * static_cast<std::size_t>(t) + 1;
        std::vector<std::uint64_t> ring(slots * n);
        std::vector<char> filled(slots, 0);
        auto load = [&](int k) {
            const std::size_t slot = static_cast<std::size_t>(k) % slots;
            std::uint64_t* dst = ring.data() + slot * n;
            std::copy(mask.row(k), mask.row(k) + n, dst);
            filled[slot] = grow_row(dst) ? 1 : 0;
        };
        for (int k = 0; k <= std::min(t, h - 1); ++k)
            load(k);
        for (int y = 0; y < h; ++y) {
            std::uint64_t* out = mask.row(y);
            bool any = false;
            for (int k = std::max(0, y - t); k <= std::min(h - 1, y + t); ++k) {
                const std::size_t slot = static_cast<std::size_t>(k) % slots;
                if (!filled[slot])
                    continue;
                const std::uint64_t* in = ring.data() + slot * n;
                if (!any)
                    std::copy(in, in + n, out);
                else
                    for (std::size_t i = 0; i < n; ++i)
                        out[i] |= in[i];
                any = true;
            }
            // With no grown row near, the row was empty and stays so.
            if (y + t + 1 < h)
                load(y + t + 1);
        }
        return;
    }
    for (int y = 0; y < h; ++y)
        grow_row(mask.row(y));
    std::vector<std::uint64_t> before;
    for (int reach = 0; reach < t;) {
        const int s = std::min(reach + 1, t - reach);
        before = mask.words;
        for (int y = 0; y < h; ++y) {
            std::uint64_t* row = mask.row(y);
            if (y >= s) {
                const std::uint64_t* up = before.data() + static_cast<std::size_t>(y - s) * n;
                for (std::size_t i = 0; i < n; ++i)
                    row[i] |= up[i];
            }
            if (y + s < h) {
                const std::uint64_t* down = before.data() + static_cast<std::size_t>(y + s) * n;
                for (std::size_t i = 0; i < n; ++i)
                    row[i] |= down[i];
            }
        }
        reach += s;
    }
}

namespace {

// Rewrites every word from the 4-neighbourhood of its pixels in the mask as it was before the pass:
// the centre word, the same pixels moved one column from the left and from the right, and the rows
// above and below (clear outside the mask).
template <class Rule> void bit_cross_pass(BitMask& mask, Rule rule)
{
    if (!bit_mask_usable(mask))
        return;
    const std::size_t n = mask.stride;
    const std::uint64_t tail = last_word_bits(mask.width);
    std::vector<std::uint64_t> above(n, 0);
    std::vector<std::uint64_t> here(mask.row(0), mask.row(0) + n);
    std::vector<std::uint64_t> zero(n, 0);
    for (int y = 0; y < mask.height; ++y) {
        std::uint64_t* row = mask.row(y);
        const std::uint64_t* below = y + 1 < mask.height ? mask.row(y + 1) : zero.data();
        for (std::size_t i = 0; i < n; ++i) {
            const std::uint64_t c = here[i];
            const std::uint64_t before = i > 0 ? here[i - 1] : 0;
            const std::uint64_t after = i + 1 < n ? here[i + 1] : 0;
            const std::uint64_t left = (c << 1) | (before >> 63); // the pixel at x - 1
            const std::uint64_t right = (c >> 1) | (after << 63); // the pixel at x + 1
            row[i] = rule(c, left, right, above[i], below[i]);
        }
        row[n - 1] &= tail;
        std::swap(above, here);
        if (y + 1 < mask.height)
            std::copy(below, below + n, here.begin());
    }
}

} // namespace

void grow_mask_4(BitMask& mask)
{
    bit_cross_pass(mask, GrowRule4{});
}

void shrink_mask_4(BitMask& mask)
{
    bit_cross_pass(mask, ShrinkRule4{});
}

void drop_isolated_pixels_4(BitMask& mask)
{
    bit_cross_pass(mask, LoneRule4{});
}

void mask_and(BitMask& a, const BitMask& b)
{
    if (a.width != b.width || a.height != b.height || a.words.size() != b.words.size())
        return;
    for (std::size_t i = 0; i < a.words.size(); ++i)
        a.words[i] &= b.words[i];
}

void mask_and_not(BitMask& a, const BitMask& b)
{
    if (a.width != b.width || a.height != b.height || a.words.size() != b.words.size())
        return;
    for (std::size_t i = 0; i < a.words.size(); ++i)
        a.words[i] &= ~b.words[i];
}

long long mask_count(const BitMask& mask)
{
    // Bits counted word by word in registers (without a popcount instruction in the target, the
    // builtin is a library call per word).
    long long n = 0;
    for (std::uint64_t w : mask.words) {
        w = w - ((w >> 1) & 0x5555555555555555ULL);
        w = (w & 0x3333333333333333ULL) + ((w >> 2) & 0x3333333333333333ULL);
        w = (w + (w >> 4)) & 0x0F0F0F0F0F0F0F0FULL;
        n += static_cast<long long>((w * 0x0101010101010101ULL) >> 56);
    }
    return n;
}

} // namespace kelvoran
