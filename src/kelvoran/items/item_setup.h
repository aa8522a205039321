#pragma once
// The rules of the item setup form without its widgets: the item types, the entries of its lists,
// the ranges of its number fields, the mode defaults, how a prefill map fills the fields, which
// rows each type shows, and the result map an accepted form hands back. The dialog keeps its
// fields in widgets and goes through these functions both ways, so every rule can be tested on
// plain values.
//
// All values with a unit are display units; converting to and from metres and base prices is the
// callers' work.

#include "kelvoran/base/json_io.h"
#include "kelvoran/project/record_values.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace kelvoran {
using JsonList = std::vector<Json>;
}

namespace kelvoran::item_setup {

// The dialog's result code for "Measure" pressed while the host can measure a pitch.
inline constexpr int PITCH_MEASURE_RESULT = 1001;

inline const QString DEFAULT_COLOR_HEX = QStringLiteral("#50a0ff");
inline constexpr Rgb DEFAULT_COLOR{80, 160, 255};

// Linear, Area, Facade, Wall, Roof, Volume, Count, Cutout.
const QStringList& item_types();
bool is_item_type(const QString& type);

// ---- Lists ------------------------------------------------------------------------------------

struct Choice
{
    QString text;
    QString code;
};

enum class ChoiceList {
    HeightSource,
    WallDrawMode,
    FinishAreaBasis,
    FinishOffsetMode,
    FinishHeightMode,
    WallKind,
    FacadeArea,
    CountIcon,
};

const std::vector<Choice>& choices(ChoiceList list);
// The code when it is one of the list's codes, else the first entry's code.
QString choice_code_or_first(ChoiceList list, const QString& code);
// The position of a code in the list, 0 when it is not there.
int choice_index(ChoiceList list, const QString& code);

// ---- Number fields --------------------------------------------------------------------------

enum class NumberField {
    Price,
    Height,
    FloorHeightOffset,
    FinishCustomOffset,
    FinishCustomHeight,
    FootprintThickness,
    Thickness,
    Depth,
    Pitch,
    LineWidth,
    CountMarkerSize,
    FixedQuantity,
    LabelSize,
};

struct NumberFieldSpec
{
    // The widget's object name (the window's unit set-up finds the length fields by it).
    const char* object_name;
    double minimum;
    double maximum;
    int decimals;
    double step;
    // Suffix before the window's unit set-up; empty for none.
    const char* suffix;
};

const NumberFieldSpec& number_field(NumberField field);
// What the field holds after being given value: clamped to its range and rounded to its decimals,
// as a spin box stores it. A value that is not finite leaves current.
double fit_number_field(NumberField field, double value, double current);

// ---- Fields -----------------------------------------------------------------------------------

// The stored codes a prefill asks the code lists to show.
struct CodeRequest
{
    QString group;
    QString sub_group;
    QString code;

    friend bool operator==(const CodeRequest&, const CodeRequest&) = default;
};

// Everything the form shows except the four code lists, as the widgets hold it after construction.
struct ItemSetupFields
{
    QString name;
    QString type = QStringLiteral("Linear");
    QString unit;
    double price = 0.0;
    double height = 0.0;
    QString height_source = QStringLiteral("fixed");
    double floor_height_offset = 0.0;
    double thickness = 0.0;
    double footprint_thickness = 0.0;
    QString wall_kind = QStringLiteral("auto");
    QString wall_draw_mode = QStringLiteral("normal");
    QString finish_area_basis = QStringLiteral("gross");
    QString finish_height_mode = QStringLiteral("source");
    double finish_custom_height = 0.0;
    QString finish_offset_mode = QStringLiteral("source_half_footprint");
    double finish_custom_offset = 0.0;
    double depth = 0.0;
    bool wall_use_net = false;
    bool wall_include_paled = false;
    // The facade list starts at its first entry.
    QString facade_area_mode = QStringLiteral("gross");
    double pitch = 0.0;
    int opacity = 80;
    double line_width = 0.5;
    double count_marker_size = 7.0;
    QString count_marker_icon = QStringLiteral("circle");
    bool use_fixed_quantity = false;
    double fixed_quantity = 0.0;
    QString fixed_unit;
    QString fixed_source;
    int label_size = 9;
    // Set by a prefill colour or the colour chooser; never cleared.
    std::optional<Rgb> chosen_color;
    JsonList subcomponents;

    friend bool operator==(const ItemSetupFields&, const ItemSetupFields&) = default;
};

// A prefill value where a number belongs could not be read as one (text such as "abc", a list).
class PrefillError : public std::runtime_error
{
public:
    PrefillError(const std::string& key, const std::string& problem);
    const std::string& key() const noexcept { return key_; }

private:
    std::string key_;
};

// The start of a dialog: the name, the preset type when it is one of the eight, the initial unit.
ItemSetupFields initial_fields(const QString& preset_type, const QString& name, const QString& initial_unit);

// Mode "new" resets the price, heights, thicknesses, wall, finish and facade settings, the depth,
// the pitch and the sub-components; mode "edit" resets nothing.
void apply_mode_defaults(ItemSetupFields& fields, const QString& mode);

// Applies a prefill map in the form's order. Nothing happens for a prefill that is null, empty or
// no map (no value is returned then); otherwise the codes to select come back. Empty texts, zero
// numbers, non-finite numbers and null count as absent. Throws PrefillError for a number that
// cannot be read; fields already set stay set.
std::optional<CodeRequest> apply_prefill(ItemSetupFields& fields, const Json& prefill);

// The same for an open dialog: a typed name is put back when the prefill brings no name.
std::optional<CodeRequest> apply_template_prefill(ItemSetupFields& fields, const Json& prefill);

// ---- Rows ---------------------------------------------------------------------------------------

enum class ItemRow {
    Name,
    Type,
    Unit,
    Price,
    Height,
    HeightSource,
    FloorHeightOffset,
    WallDrawMode,
    FinishAreaBasis,
    FinishOffsetMode,
    FinishCustomOffset,
    FinishHeightMode,
    FinishCustomHeight,
    FootprintThickness,
    WallKind,
    Depth,
    WallNet,
    WallPaled,
    FacadeArea,
    Pitch,
    PitchPercent,
    CodeGroup,
    CodeSubGroup,
    Code,
    CodeSubCode,
    CodePreview,
    Color,
    Opacity,
    LineWidth,
    CountSize,
    CountIcon,
    UseFixedQuantity,
    FixedQuantity,
    FixedUnit,
    FixedSource,
    LabelSize,
};

using RowSet = std::set<ItemRow>;

// The rows shown for the fields' type and modes (the thickness field has no row).
RowSet visible_rows(const ItemSetupFields& fields);

// ---- Result ------------------------------------------------------------------------------------

// The codes the lists report.
struct ReportedCodes
{
    QString evs_primary;
    QString evs_secondary;
    QString evs_class;

    friend bool operator==(const ReportedCodes&, const ReportedCodes&) = default;
};

struct ItemSetupData
{
    QString name;
    QString type;
    QString unit;
    QString tool_kind;
    double price = 0.0;
    double height = 0.0;
    QString height_source;
    double floor_height_offset = 0.0;
    double thickness = 0.0;
    double footprint_thickness = 0.0;
    QString wall_kind;
    QString wall_draw_mode;
    QString finish_area_basis;
    QString finish_height_mode;
    double finish_custom_height = 0.0;
    QString finish_offset_mode;
    double finish_custom_offset = 0.0;
    double depth = 0.0;
    bool wall_use_net = false;
    bool wall_include_paled = false;
    QString facade_area_mode;
    double pitch = 0.0;
    Rgb color = DEFAULT_COLOR;
    int opacity = 80;
    double line_width = 0.5;
    double count_marker_size = 7.0;
    QString count_marker_icon;
    bool use_fixed_quantity = false;
    double fixed_quantity = 0.0;
    QString fixed_unit;
    QString fixed_source;
    int label_size = 9;
    ReportedCodes codes;
    JsonList subcomponents;
};

// The result of the fields, hidden ones included. The colour is the chosen one, else the default
// colour, else #50a0ff.
ItemSetupData item_setup_data(const ItemSetupFields& fields, const ReportedCodes& codes,
                              const std::optional<Rgb>& default_color);

// The result as one map with its keys in the form's order; the colour as [red, green, blue].
Json data_json(const ItemSetupData& data);

// tan(pitch) x 100 with one decimal and " %": 30 degrees show "57.7 %".
QString pitch_percent_text(double pitch_deg);

// "background:#rrggbb;": the colour button once a colour is chosen.
QString color_button_style(const Rgb& color);

} // namespace kelvoran::item_setup
