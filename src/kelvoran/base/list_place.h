#pragma once
// Caches kept by a record's place in its list (a table read in list order) serve only the list's
// own records: a copy held elsewhere has no place there and is worked out on its own.

#include <cstddef>
#include <functional>
#include <optional>
#include <vector>

namespace kelvoran {

// The place of `record` in `list` when it is one of the list's own elements, else none.
template <typename T>
std::optional<std::size_t> place_in_list(const std::vector<T>& list, const T& record)
{
    // std::less orders pointers into different objects too, where < is unspecified.
    const std::less<const T*> before;
    if (list.empty() || before(&record, list.data()) || !before(&record, list.data() + list.size()))
        return std::nullopt;
    return static_cast<std::size_t>(&record - list.data());
}

} // namespace kelvoran
