#pragma once
// The look of take-off items and of their measurement graphics: type colours, the palette new items
// take their colour from, the clamped drawing sizes, the drawing order of measurement graphics with
// the bonus that lifts small shapes over large ones, and the wall footprint width. Also the
// per-user file that remembers the look of the last accepted item form, and the prefill that copies
// an existing item of the same name and type into a new item's form.

#include "kelvoran/base/json_io.h"
#include "kelvoran/project/item_record.h"
#include "kelvoran/project/measurement_record.h"
#include "kelvoran/project/record_values.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <stdexcept>
#include <vector>

namespace kelvoran::item_visuals {

// "#ffffff" for a type outside the table; the type is compared exactly.
QString item_type_color_hex(const QString& typ);
// The 30 palette colours, the first seven being the type colours of all types but Cutout.
const QStringList& item_distinct_color_hex();

// The type colour, else the first palette colour that no item uses; the type colour again when
// every candidate is in use.
Rgb next_item_color(const std::vector<Item>& existing_items, const QString& preferred_type);
// The same rule where the caller knows which colours are in use (many items made in one run).
Rgb next_item_color(const std::function<bool(const Rgb&)>& used, const QString& preferred_type);

// Drawing sizes: zero (or, for the label, anything that truncates to zero) gives the default, a
// value that is not a number the default unclamped; everything else is clamped.
double item_line_width(const Item& item, double fallback = 0.5);
int item_label_size(const Item& item, int fallback = 9);
double item_count_size(const Item& item, double fallback = 7.0);
// The same rules on raw values, for callers that hold no item.
double clamp_line_width(double value, double fallback = 0.5);
int clamp_label_size(double value, int fallback = 9);
double clamp_count_size(double value, double fallback = 7.0);

// 8 - log10(area + 1) within 0..8; 8 for an area of 0 or less or one that is not a number.
double small_shape_z_bonus(double area_px);
// The z value of a measurement's main graphic, by the item's type (the measurement's own without
// an item).
double measurement_layer_z(const Measurement& measurement, const Item* item);

// The footprint thickness when it is not zero, else the thickness; negative or not a number gives 0.
double wall_footprint_thickness_m(const Item& item);

// ---- Remembered look ----------------------------------------------------------------------------

// color, opacity, line_width, count_marker_size, count_marker_icon, label_size.
const std::vector<const char*>& visual_default_keys();

// A value could not be converted while the look was normalised for writing.
class VisualDefaultsError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// Documents/Morvalen/item_visual_defaults.json under home.
QString item_visual_defaults_path();

// The stored object as it is; an empty map when the file is missing, unreadable, not JSON or not an
// object.
Json load_item_visual_defaults(const QString& path);

// The six keys in order with their normalised kinds. Throws VisualDefaultsError for a value that
// cannot be converted (an opacity that is not a number).
Json normalize_item_visual_defaults(const Json& data);
// The same for a file a person may have edited: a value of the wrong kind gives the key's default.
Json normalize_item_visual_defaults_leniently(const Json& data);

// Normalised for reading: an empty map when the file holds nothing usable, else the six keys, each
// of the wrong kind replaced by its default.
Json read_item_visual_defaults(const QString& path);

// Normalises, writes the file through a temporary file and a rename (folder created) and returns
// the normalised map. Throws VisualDefaultsError or FileWriteError.
Json save_item_visual_defaults(const Json& data, const QString& path);

// Copies each stored key the prefill does not hold; a stored colour list as its first three values.
void apply_item_visual_defaults_to_prefill(Json& prefill, const Json& defaults);

// ---- Same-item prefill --------------------------------------------------------------------------

// Trimmed, runs of white space as one blank, lower-cased.
QString normalized_item_name(const QString& name);

// The prefill of the last item whose normalised name and exact type match, in display units of the
// unit system; no value for an empty name or type or without a match.
std::optional<Json> new_item_prefill_from_existing(const std::vector<Item>& items, const QString& name,
                                                   const QString& typ, const QString& unit_system);

} // namespace kelvoran::item_visuals
