#pragma once
// The construction tab's part of ui_layout.json: column widths of the sub-component table, the two
// splitters' sizes and the user's saved calculation methods, in the section "construction". Other
// sections and keys of the file pass through every write unchanged.
//
// The saved methods are the user's own work and live in the same file as widths that change on
// every drag, so a write never goes over a file it could not read without first keeping that
// file's bytes, and every write goes through a temporary file.

#include "kelvoran/base/json_io.h"
#include "kelvoran/templates/construction_vocabulary.h"

#include <QString>

#include <vector>

namespace kelvoran {

struct UiLayoutRead
{
    // Always an object; empty when the file is missing or unreadable.
    Json data = Json::object();
    // The file exists but is not a readable JSON object.
    bool unreadable = false;
};

UiLayoutRead read_ui_layout(const QString& path);
// How many times the file was read in this process (for the benchmark's yardstick).
long long ui_layout_read_count() noexcept;
// The file's map; an empty map for any failure.
Json _load_ui_layout(const QString& path);
// Writes the whole map atomically, keeping an unreadable file's bytes first. Every failure is
// swallowed; returns whether the file was written.
bool _write_ui_layout(const QString& path, const Json& data) noexcept;

// The "construction" section of a layout map; an empty object when it is missing or no object.
Json construction_layout_section(const Json& layout);

// The saved methods of a layout map: entries that are objects with a non-blank name and formula,
// trimmed, in stored order.
std::vector<SavedCalcMethod> saved_calc_methods_from(const Json& layout);
std::vector<SavedCalcMethod> _saved_calc_methods(const QString& path);
// Reads the file, replaces the section's saved methods by methods, writes the file.
bool _write_saved_calc_methods(const QString& path, const std::vector<SavedCalcMethod>& methods);

// Stores widths and splitter sizes (each only when given) into the file's section.
struct ConstructionLayoutSizes
{
    std::optional<std::vector<int>> sublayer_column_widths;
    std::optional<std::vector<int>> main_splitter_sizes;
    std::optional<std::vector<int>> sub_editor_splitter_sizes;
};
bool write_construction_layout_sizes(const QString& path, const ConstructionLayoutSizes& sizes);

// A saved size as an integer: whole numbers, reals (cut to their whole part) and numeric texts
// inside +-1,000,000; nothing for anything else.
std::optional<long long> layout_integer(const Json& value);

// Fits saved pane sizes into the available width, keeping each pane at its minimum; the fallback
// for a list of the wrong length, a value that is no integer, sizes summing to 0 or no width.
std::vector<int> _fit_splitter_sizes(const Json& saved, int available, const std::vector<int>& minimums,
                                     const std::vector<int>& fallback);

// The widths to restore for a table of column_count columns: the saved list when it is a list at
// least that long, else the defaults; each value that is no integer its default, none below 40 and
// none above 4000.
std::vector<int> restored_sublayer_column_widths(const Json& section, int column_count);

} // namespace kelvoran
