#pragma once
// Measurement labels on plain values: the label modes and the ten label tools, the label style
// record with its normalisation, the policy that decides whether a measurement gets a label, and
// the texts, suffixes and anchors of each measurement type. The window draws what these return.

#include "kelvoran/base/json_io.h"
#include "kelvoran/project/record_values.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <set>
#include <vector>

namespace kelvoran::measurement_labels {

// ---- Modes and tools ----------------------------------------------------------------------------

inline constexpr const char* MODE_ALL = "all";
inline constexpr const char* MODE_OFF = "off";
inline constexpr const char* MODE_FOCUS = "focus";
inline constexpr const char* MODE_TOOLS = "tools";

// One of the four modes; anything else (blank, unknown, other case) gives "all".
QString normalize_label_mode(const QString& mode);

// Above this many drawable measurements on a page only the focused items get labels.
inline constexpr int LABEL_BUILD_LIMIT = 300;
// An absent, zero or negative limit counts as the default.
int effective_label_limit(int limit);

struct LabelToolEntry
{
    QString text;
    QString key;
};
// The ten label tools in menu order ("Cut-out" is keyed "Cutout").
const std::vector<LabelToolEntry>& label_tool_entries();

// "Window" or "Door" by the opening kind (trimmed, any case); else the item's type, the
// measurement's own without an item or when the item's is blank, trimmed; "Other" when empty.
QString measurement_label_tool_key(const Measurement& measurement, const Item* item);

// "Labels: All", "Labels: Focus", "Labels: Off", "Labels: Tools (n)"; "Labels: All" otherwise.
QString label_button_text(const QString& mode, const std::set<QString>& tools);
// The status line after a mode change.
QString label_mode_status_text(const QString& mode, const std::set<QString>& tools);

// ---- Style --------------------------------------------------------------------------------------

// The thirteen fields at their defaults.
const Json& default_label_style();
// The defaults with the record laid over them, field by field normalised (see the style table of
// the label box); keys outside the table are carried along. Anything that is not a record gives
// the defaults.
Json normalize_label_style(const Json& style);
// Any colour text QColor parses as "#rrggbb" lower-case; nothing for a text it does not.
std::optional<QString> normalized_colour_hex(const QString& text);

// The normalised style as typed values, for drawing.
struct LabelStyle
{
    QString font_family = QStringLiteral("Segoe UI");
    int default_size = 9;
    bool use_item_size = true;
    bool bold = false;
    QString text_color = QStringLiteral("#000000");
    bool background_enabled = true;
    QString background_color = QStringLiteral("#ffffff");
    int background_opacity = 220;
    bool border_enabled = true;
    QString border_color = QStringLiteral("#1e1e1e");
    int border_opacity = 120;
    double border_width = 0.6;
    int padding = 2;
};
LabelStyle label_style_from_json(const Json& style);
Json label_style_to_json(const LabelStyle& style);
// The point size a label is drawn with: the given size while item sizes are used (the default
// size when none is given), else the default size; 9 when neither is set.
int label_point_size(const LabelStyle& style, std::optional<int> given_size);

// ---- Policy -------------------------------------------------------------------------------------

// What the label policy reads, gathered once per pass.
struct LabelPolicy
{
    QString mode = QString::fromLatin1(MODE_ALL);
    std::set<QString> tools;
    // The focus set (isolate, else highlight, else the active item while a drawing tool runs).
    std::set<int> focus_items;
    bool suppress_labels = false;
    // More drawable measurements on the page than the label limit.
    bool heavy_page = false;
};

struct LabelSubject
{
    int item_index = -1;
    bool item_hidden = false;
    // Selected in the scene or in vertex edit.
    bool selected_or_edited = false;
    QString tool_key;
};

bool should_build_label(const LabelPolicy& policy, const LabelSubject& subject);

// ---- Texts and anchors --------------------------------------------------------------------------

// A label's text as the plan can show it: control characters (a line break aside) become blanks,
// and past kMaxLabelLines lines the rest is cut with an ellipsis. The width of each line is the
// drawing's to cut, by its font.
inline constexpr int kMaxLabelLines = 8;
QString displayable_label_text(const QString& text);

// Two decimals with a decimal point; a value that is not finite counts as 0, so no label shows
// "nan" or "inf".
QString fixed2(double value);

// The point half way along the polyline, interpolated in the first segment of non-zero length that
// reaches half the length; the first point for a polyline of zero length; none without points.
std::optional<Point> half_length_point(const PointList& points);
// The area centroid of the outer points, their mean when the polygon has no area.
std::optional<Point> centroid_point(const PointList& points);
// The offset of a point label from its point.
inline constexpr double kPointLabelDx = 8.0;
inline constexpr double kPointLabelDy = -8.0;

// The anchor of the fallback label: none without points; one point moved by (8, -8); a wall or
// line of two points or more at its half-length point (the last point at zero length); three
// points or more at the centroid; else the last point.
std::optional<Point> measurement_label_anchor(const Measurement& measurement, const Item* item);

// An item named like an opening (lower-case name starting with "opening", "a" and a digit, "a" and
// a blank or hyphen) or classed like one (the first non-empty of the codes given, trimmed, starting
// with "42", "43" or "52").
bool item_name_looks_like_opening(const QString& name);
bool code_looks_like_opening(const QString& code);

// What the text functions need from the window: the display unit system and the formatters it
// implies, and the measurement's effective value.
struct LabelTextContext
{
    QString unit_system = QStringLiteral("metric");
    // The quantity labels show; the stored value when the engine gives none.
    double effective_value = 0.0;
};

// " (proj <plan value> <unit>)" for a pitched Area, Roof or Linear item with a plan value above 0.
QString pitch_projection_suffix(const Item& item, double plan_value, const QString& unit_system);

struct WallAreas
{
    // Length x height, not below 0.
    double gross_m2 = 0.0;
    double linked_opening_m2 = 0.0;
    double footprint_thickness_m = 0.0;
};
QString wall_gross_net_label_suffix(const WallAreas& areas, const QString& unit_system);

// The manual area of a wall: a note, or a manual gross area above 0.
bool wall_has_manual_area(const Measurement& measurement);
QString finish_snapshot_label_suffix(const Measurement& measurement, const Item& item, double gross_m2,
                                     double net_m2, const QString& unit_system);

// "<label name> - <V:.2f> <unit>", trimmed; V the effective value in display units of the unit's
// type (the item's type when the unit names none).
QString fallback_measurement_label_text(const Measurement& measurement, const Item& item,
                                        const LabelTextContext& context);

// The text of a Count measurement: the item name for an item that looks like an opening, else the
// count label; " (reveal)" when a sub-component is a reveal.
QString count_label_text(const Item& item, double value);

} // namespace kelvoran::measurement_labels
