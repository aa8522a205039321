#pragma once
// Word-at-a-time helpers shared by the raster passes of the vector take-offs: a mask of a byte per
// pixel (0 or 1) is read and written eight pixels at a time, so the whole-mask passes do not depend
// on the compiler vectorising them. Internal to auto/; not part of the image tools' interface.

#include "kelvoran/auto/image_utils.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace kelvoran::mask_words {

// Whether any byte of the word is zero (the classic bit trick).
inline bool has_zero_byte(std::uint64_t v)
{
    return ((v - 0x0101010101010101ULL) & ~v & 0x8080808080808080ULL) != 0;
}

inline std::uint64_t load_word(const std::uint8_t* p)
{
    std::uint64_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// Byte-wise operations eight pixels at a time (mask bytes are 0 or 1), so the whole-mask passes
// do not depend on the compiler vectorising them.
inline void store_word(std::uint8_t* p, std::uint64_t v)
{
    std::memcpy(p, &v, sizeof v);
}

inline bool row_has_set_pixel(const std::uint8_t* row, std::size_t n)
{
    std::size_t x = 0;
    for (; x + 8 <= n; x += 8)
        if (load_word(row + x) != 0)
            return true;
    for (; x < n; ++x)
        if (row[x] != 0)
            return true;
    return false;
}

template <class Op>
inline void bytewise(std::uint8_t* dst, std::size_t n, Op op)
{
    std::size_t x = 0;
    for (; x + 8 <= n; x += 8)
        store_word(dst + x, op(x, load_word(dst + x), [](const std::uint8_t* p) { return load_word(p); }));
    for (; x < n; ++x)
        dst[x] = static_cast<std::uint8_t>(
            op(x, dst[x], [](const std::uint8_t* p) -> std::uint64_t { return *p; }));
}

inline bool mask_usable(const Mask& mask)
{
    return mask.width > 0 && mask.height > 0 &&
           mask.bits.size() >= static_cast<std::size_t>(mask.width) * static_cast<std::size_t>(mask.height);
}

inline std::uint8_t* row_of(Mask& mask, int y)
{
    return mask.bits.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(mask.width);
}

} // namespace kelvoran::mask_words
