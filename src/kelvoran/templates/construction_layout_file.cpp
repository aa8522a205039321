/*
 * Loads one JSON layout file, hands out typed values from its "construction" section and writes
 * changes back. Reading goes through read_ui_layout, which counts the call and tells a missing
 * file from an unreadable one. Changes go through update_section: it loads the whole map, edits a
 * copy of the section, puts it back and saves the map with _write_ui_layout. The functions that
 * restore column widths and pane sizes work on values already in memory and touch no file.
 */
#include "kelvoran/templates/construction_layout_file.h"

#include "kelvoran/base/unreadable_file.h"
#include "kelvoran/templates/construction_book.h"

#include <QFileInfo>

#include <atomic>
#include <cmath>
#include <numeric>

namespace kelvoran {

namespace {

constexpr long long kLargestSize = 1000000;

std::atomic<long long> g_layout_reads{0};

Json int_list(const std::vector<int>& values)
{
    Json list = Json::array();
    for (int value : values)
        list.push_back(value);
    return list;
}

} // namespace

UiLayoutRead read_ui_layout(const QString& path)
{
    UiLayoutRead read;
    // Counted before the path is checked, so a call with an empty path or a missing file counts
    // too. One update_section call with a usable path adds two: the load, and the check before the
    // write.
    ++g_layout_reads;
    if (path.isEmpty() || !QFileInfo::exists(path))
        return read;
    try {
        Json document = read_json_file(path);
        if (!document.is_object())
            throw JsonError("not an object");
        read.data = std::move(document);
    } catch (...) {
        // Data is assigned only after the object check, so on any exception it is still the empty
        // object it started as.
        read.unreadable = true;
    }
    return read;
}

long long ui_layout_read_count() noexcept
{
    return g_layout_reads.load();
}

Json _load_ui_layout(const QString& path)
{
    return read_ui_layout(path).data;
}

bool _write_ui_layout(const QString& path, const Json& data) noexcept
{
    try {
        if (path.isEmpty())
            return false;
        // The file is read again here because _load_ui_layout drops the unreadable flag: a caller
        // that got an empty map cannot tell a new file from a damaged one. If keep_unreadable_file
        // throws, the catch below returns false before the old file is overwritten.
        if (read_ui_layout(path).unreadable)
            keep_unreadable_file(path);
        write_json_file(path, data.is_object() ? data : Json::object(), WriteMode::Atomic);
        return true;
    } catch (...) {
        return false;
    }
}

Json construction_layout_section(const Json& layout)
{
    const Json& section = member(layout, "construction");
    return section.is_object() ? section : Json::object();
}

std::vector<SavedCalcMethod> saved_calc_methods_from(const Json& layout)
{
    std::vector<SavedCalcMethod> methods;
    // Kept in a local because saved may refer into it for the whole loop.
    const Json section = construction_layout_section(layout);
    const Json& saved = member(section, "saved_calc_methods");
    if (!saved.is_array())
        return methods;
    for (const Json& entry : saved) {
        if (!entry.is_object())
            continue;
        const auto text = [&entry](const char* key) {
            const Json& value = member(entry, key);
            return value.is_null() ? QString() : json_to_qstring(value).trimmed();
        };
        SavedCalcMethod method{text("name"), text("formula"), text("unit")};
        if (method.name.isEmpty() || method.formula.isEmpty())
            continue;
        methods.push_back(std::move(method));
    }
    return methods;
}

std::vector<SavedCalcMethod> _saved_calc_methods(const QString& path)
{
    return saved_calc_methods_from(_load_ui_layout(path));
}

namespace {

// The change callback receives the section as an object even when the file or the section is
// missing, so it can assign keys directly. It should set only its own keys, since whatever else is
// in the section is written back as it stands.
template <typename Change> bool update_section(const QString& path, Change&& change)
{
    Json layout = _load_ui_layout(path);
    Json section = construction_layout_section(layout);
    change(section);
    layout["construction"] = std::move(section);
    return _write_ui_layout(path, layout);
}

} // namespace

bool _write_saved_calc_methods(const QString& path, const std::vector<SavedCalcMethod>& methods)
{
    return update_section(path, [&methods](Json& section) {
        Json list = Json::array();
        for (const SavedCalcMethod& method : methods) {
            list.push_back(Json::object({{"name", to_json(method.name)},
                                         {"formula", to_json(method.formula)},
                                         {"unit", to_json(method.unit)}}));
        }
        section["saved_calc_methods"] = std::move(list);
    });
}

bool write_construction_layout_sizes(const QString& path, const ConstructionLayoutSizes& sizes)
{
    return update_section(path, [&sizes](Json& section) {
        if (sizes.sublayer_column_widths)
            section["sublayer_column_widths"] = int_list(*sizes.sublayer_column_widths);
        if (sizes.main_splitter_sizes)
            section["main_splitter_sizes"] = int_list(*sizes.main_splitter_sizes);
        if (sizes.sub_editor_splitter_sizes)
            section["sub_editor_splitter_sizes"] = int_list(*sizes.sub_editor_splitter_sizes);
    });
}

std::optional<long long> layout_integer(const Json& value)
{
    long long number = 0;
    if (value.is_number_integer()) {
        number = value.get<long long>();
    } else if (value.is_number_unsigned()) {
        const auto unsigned_value = value.get<unsigned long long>();
        if (unsigned_value > static_cast<unsigned long long>(kLargestSize))
            return std::nullopt;
        number = static_cast<long long>(unsigned_value);
    } else if (value.is_number_float()) {
        const double real = value.get<double>();
        // The range is tested before the cast, as converting a double too large for long long is
        // undefined. It also precedes the cut, so 1000000.5 is refused, while 12.9 gives 12.
        if (!std::isfinite(real) || std::abs(real) > static_cast<double>(kLargestSize))
            return std::nullopt;
        number = static_cast<long long>(std::trunc(real));
    } else if (value.is_string()) {
        bool ok = false;
        // Texts must be whole numbers: " 120 " gives 120, but "12.5" is refused although the real
        // 12.5 is accepted.
        number = json_to_qstring(value).trimmed().toLongLong(&ok);
        if (!ok)
            return std::nullopt;
    } else {
        return std::nullopt;
    }
    if (number > kLargestSize || number < -kLargestSize)
        return std::nullopt;
    return number;
}

// Scales the saved sizes to the room, lifts panes to their minimums, then takes the excess back.
// Saved 300 and 100 with 800 available and minimums 100 and 250 scale to 600 and 200; the second
// is lifted to 250, and the 50 too many come off the first, giving 550 and 250.
std::vector<int> _fit_splitter_sizes(const Json& saved, int available, const std::vector<int>& minimums,
                                     const std::vector<int>& fallback)
{
    if (!saved.is_array() || saved.size() != minimums.size())
        return fallback;
    std::vector<long long> sizes;
    for (const Json& value : saved) {
        const auto number = layout_integer(value);
        if (!number)
            return fallback;
        sizes.push_back(std::max(0LL, *number));
    }
    const long long total = std::accumulate(sizes.begin(), sizes.end(), 0LL);
    if (total == 0 || available <= 0)
        return fallback;
    const long long minimum_sum = std::accumulate(minimums.begin(), minimums.end(), 0LL);
    // With less space than the minimums need, the room becomes their sum. The excess is then never
    // more than the panes can give up.
    const long long room = std::max(static_cast<long long>(available), minimum_sum);
    std::vector<long long> panes;
    for (std::size_t i = 0; i < sizes.size(); ++i) {
        const double share =
            static_cast<double>(sizes[i]) * static_cast<double>(room) / static_cast<double>(total);
        // Halves go to the even integer.
        panes.push_back(
            std::max(static_cast<long long>(minimums[i]), static_cast<long long>(std::nearbyint(share))));
    }
    long long overflow = std::accumulate(panes.begin(), panes.end(), 0LL) - room;
    // Runs from the last pane to the first, taking from each no more than it has above its
    // minimum. Rounding can also leave the sum slightly under the room; nothing is added then.
    for (std::size_t i = panes.size(); i-- > 0 && overflow > 0;) {
        const long long spare = panes[i] - minimums[i];
        const long long take = std::min(spare, overflow);
        if (take > 0) {
            panes[i] -= take;
            overflow -= take;
        }
    }
    return std::vector<int>(panes.begin(), panes.end());
}

std::vector<int> restored_sublayer_column_widths(const Json& section, int column_count)
{
    const Json& saved = member(section, "sublayer_column_widths");
    const bool usable = saved.is_array() && static_cast<int>(saved.size()) >= column_count;
    std::vector<int> widths;
    for (int column = 0; column < column_count; ++column) {
        long long width = construction_sublayer_default_width(column);
        if (usable) {
            if (const auto number = layout_integer(saved[static_cast<std::size_t>(column)]))
                width = *number;
        }
        // The clamp covers defaults as well as saved values: a saved 12 becomes 40.
        widths.push_back(static_cast<int>(std::clamp(width, 40LL, 4000LL)));
    }
    return widths;
}

} // namespace kelvoran
