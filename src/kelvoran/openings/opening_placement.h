#pragma once
// Placing a door or window: the values a click places with (read from the opening data of the
// Window/Door tool, then overruled by the opening item's own defaults), the opening item found by
// name or made for it, the opening measurement and its label, and the sub-components a new opening
// item gets, from the dialog's rows or, without any, the built-in rows by kind. Plain rules on the
// records; the window's opening controller pushes the undo step, draws and keeps the tool going.

#include "kelvoran/base/json_io.h"
#include "kelvoran/openings/opening_geometry.h"
#include "kelvoran/project/item_record.h"
#include "kelvoran/project/measurement_record.h"
#include "kelvoran/project/record_values.h"

#include <QString>

#include <functional>
#include <optional>
#include <vector>

namespace kelvoran {

// The stain, pane and sill codes of an opening.
struct OpeningCodes
{
    QString stain;
    QString pane;
    QString sill;
};

// "window" for a window, "door_interior" for a door of the interior group, else "door_exterior".
QString opening_code_group(const QString& kind, const QString& door_group);
// The group's default codes; with a class, the stain and pane codes are the class and the sill code
// stays the group's.
OpeningCodes opening_codes(const QString& kind, const QString& door_group, const QString& evs_class);

// What one click places.
struct OpeningPlacement
{
    QString name = QStringLiteral("Opening");
    QString kind = QStringLiteral("window");
    QString main_mode = QStringLiteral("m2");
    QString evs_class;
    QString door_group = QStringLiteral("exterior");
    bool include_sill = true;
    // Shape and sizes as the metrics completed them.
    OpeningMetrics metrics;
};

// The values of the opening data: an empty name is "Opening", a missing kind a window, a missing
// (or unusable) width or height 1 m; the data's door group is not read. Sizes that are no finite
// number count as not given.
OpeningPlacement opening_placement_from_data(const Json& data);
// The item's opening defaults win over the data: its sizes above 0 and its texts that are not
// empty, and its include-sill in every case; the metrics complete the result again.
void apply_opening_item_defaults(OpeningPlacement& placement, const Item& item);
// A new opening item takes the effective values as all its defaults, and is a Count item in pieces.
void write_opening_item_defaults(Item& item, const OpeningPlacement& placement);

// The opening measurement of a click at `at` (id 0: the caller gives the next free one). Its value
// is the face area in m² in the main mode "m2", else one piece.
Measurement opening_measurement(const OpeningPlacement& placement, int item_index, const QString& pdf_key,
                                int page_index, const Point& at, std::optional<int> parent);

// "{name} - 1.000 pcs ({w}x{h} m)", sizes in metres with two decimals in every mode and unit system.
QString opening_placement_label(const QString& name, double width, double height);

// The opening item of that name (exact, case kept): only a Count item is taken, so that an Area or
// Wall item of the same name is never turned into an opening item. -1 when there is none.
int find_opening_item(const std::vector<Item>& items, const QString& name);

// The colour of a new opening item: 80 plus each of the first three bytes of the MD5 digest of the
// UTF-8 name, modulo 120.
Rgb opening_item_color(const QString& name);

// The next item or sub-component code of a class (advancing its counter).
using CodeAssigner = std::function<QString(const QString& code_class)>;

struct OpeningItemRequest
{
    QString name;
    QString main_mode;
    QString evs_class;
    QString unit_system;
    // The window's opening defaults; keys it lacks take the record defaults.
    Json opening_defaults = Json::object();
};

struct EnsuredOpeningItem
{
    // In items, before any re-sort.
    int index = -1;
    bool created = false;
};

// Updates the Count item of that name or appends a new one (see ensure_opening_item in the opening
// controller, which re-sorts the list afterwards). `assign_item_code` numbers a changed or new class.
EnsuredOpeningItem ensure_opening_item(std::vector<Item>& items, const OpeningItemRequest& request,
                                       const CodeAssigner& assign_item_code);

// --- Sub-components --------------------------------------------------------------------------

// The role of a dialog row by its calculation method (blanks removed, any case); for any other
// method the row's own role in lower case, where "custom", "template" and "opening_auto" mean none.
QString opening_role_from_method(const QString& method, const QString& row_role);

struct OpeningRowContext
{
    QString kind = QStringLiteral("window");
    double width = 0.0;
    double height = 0.0;
    OpeningCodes codes;
    QString unit_system = QStringLiteral("metric");
    // Whether the active standard numbers sub-components.
    bool use_codes = true;
    CodeAssigner assign_sub_code;
};

// One sub-component with the pair the active item's sub-component table shows for it.
struct OpeningSubcomponent
{
    Json row;
    // The assigned code, else the code, else "-".
    QString shown_code;
    QString shown_name;
};

// The sub-components made from the `sublayers` rows of the opening data (rows that are no map, or
// have neither a name nor a code, are dropped).
std::vector<OpeningSubcomponent> opening_subcomponents_from_rows(const Json& data,
                                                                 const OpeningRowContext& context);

// The built-in rows of a new opening item that the dialog gave none: eight for a window with its
// sill, seven without, six for a door. `kind_overrides` is the layer override map of the kind
// (role -> {name, evs_class}).
std::vector<OpeningSubcomponent> builtin_opening_subcomponents(const OpeningPlacement& placement,
                                                               const OpeningRowContext& context,
                                                               const Json& kind_overrides);

// The rows of an edited opening item: the rebuilt rows, each laid over the old row of the same role
// and name (so keys the rebuild does not write, such as prices, stay), in the rebuilt order.
std::vector<Json> merge_opening_subcomponents(const std::vector<Json>& rebuilt,
                                              const std::vector<Json>& old_rows);

} // namespace kelvoran
