#pragma once
// The gross/net notes of budget rows: what a row's quantity was measured as, which quantity it is
// priced on, and what was deducted for openings, cut-outs and wall footprints, with counts. Notes
// are parts joined by " | "; merged rows join their notes by one rule (join_note_chunks), which
// adds up the amounts and counts of parts of the same kind.
//
// Numbers in notes have two decimals and a decimal point, whatever the budget columns show. No
// operation here changes the project; a value that cannot be had counts as its neutral value, and
// no note carries NaN or infinity.

#include "kelvoran/base/json_io.h"
#include "kelvoran/budget/phase_quantities.h"
#include "kelvoran/earthworks/earthwork_services.h"
#include "kelvoran/quantities/measurement_context.h"
#include "kelvoran/quantities/sub_component.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <set>
#include <unordered_map>
#include <utility>
#include <vector>

namespace kelvoran {

// ---- Joining -----------------------------------------------------------------------------------

// Joins any number of notes (empty ones skipped); each note is trimmed before it is split.
QString _join_comment_parts(const QStringList& notes);
// Joins two notes; each is split before its chunks are trimmed, so a separator at the very start or
// end of a note leaves only an empty chunk there.
QString _join_comments(const QString& first, const QString& second);

// Appends the value (0 when not finite) with two decimals and a decimal point, exactly as
// QString::number(value, 'f', 2) writes it, without making a text of its own.
void append_two_decimals(QString& out, double value);

// The count of a note: the integer within 1e-9 of one, else two decimals without trailing zeros.
QString _format_opening_count(double count);

// ---- Units ---------------------------------------------------------------------------------------

// A metric quantity in display units of the system for the unit type of the label (fallback when
// the label is no known unit); the quantity unchanged when it cannot be converted.
double _display_qty_for_unit(const QString& unit_system, double quantity, const QString& unit,
                             const QString& fallback = QStringLiteral("Area"));
// "<display quantity, two decimals> <unit>".
QString _format_display_measure(const QString& unit_system, double quantity, const QString& unit,
                                const QString& fallback = QStringLiteral("Area"));

// Whether a row takes the main item's quantity: an item-quantity method whose parameter `source`
// is "main_item" (any letter case).
bool is_main_item_quantity(const Json& stored, const SubComponent& record);

// A stored sub-component row with its engine form, and what the budget reads of it, read once: a
// budget build asks the same row for every measurement of its item.
struct SublayerRef
{
    SublayerRef(const Json& stored, const SubComponent& record);

    const Json& stored;
    const SubComponent& record;
    // The method without blanks, lower-cased.
    QString method;
    // The record's footprint mode and the row's own facade area mode, trimmed and lower-cased.
    QString footprint_mode;
    QString facade_area_mode;
    bool main_item_quantity = false;
    // The parameter height_source is "floor".
    bool height_from_floor = false;
    double offset = 0.0;
    double height = 0.0;
    double floor_height_offset = 0.0;

    // Whether the row's quantity depends on the wall height it is a share of.
    bool needs_base_height() const { return height > 0.0 || height_from_floor; }

    // The record with footprint mode "none", for the gross quantity of a note; made on first use.
    const SubComponent& without_footprint() const;

private:
    mutable std::optional<SubComponent> without_footprint_;
};

struct RowQuantity
{
    double quantity = 0.0;
    QString unit;
};

// An area in m² as a quantity of the row's unit: for a volume unit times the row's thickness (the
// sub-component's, else the item's depth, else its thickness).
RowQuantity _area_deduction_to_row_qty(const QString& unit_system, double area_m2, const QString& unit,
                                       const QString& fallback, const SublayerRef* sublayer,
                                       const Item* item);
// The same, and 0 for units that are neither areas nor volumes.
RowQuantity _area_to_row_qty_for_gross_net(const QString& unit_system, double area_m2, const QString& unit,
                                           const QString& fallback, const SublayerRef* sublayer,
                                           const Item* item);

// ---- Bundle rows ---------------------------------------------------------------------------------

// The part names of a list (anything else has none), the fallback appended when not empty; trimmed,
// empty ones and repeats dropped, order kept.
QStringList _clean_budget_parts(const Json& parts, const QString& fallback = {});
// "<base> (<part>, <part>)", the parts alone without a base, the base alone without parts.
QString _grouped_budget_name(const QString& group_name, const Json& parts, const QString& fallback = {});

struct BundlePartQuantity
{
    QString name;
    QString unit;
    double quantity = 0.0;
};
// "Sublayer qty: <name>: <quantity> <unit>; ..." or the empty text.
QString _format_bundle_part_quantities(const std::vector<BundlePartQuantity>& parts);

// ---- Notes of the take-off -----------------------------------------------------------------------

// Gross and net in the row's display unit and the basis the row is priced on, as the sub-component
// quantities hand them in.
struct NoteQuantities
{
    double gross = 0.0;
    double net = 0.0;
    QString unit;
    QString basis;
};

class BudgetNotes
{
public:
    BudgetNotes(const PhaseQuantities& phases, const EarthworkServices& earthworks);

    const QuantityEngine& engine() const noexcept { return phases_.engine(); }
    const PhaseQuantities& phases() const noexcept { return phases_; }
    const QString& unit_system() const;

    // The note of one measurement of a row of the item's unit (or of a sub-component's).
    QString
    _measurement_deduction_comment(const Item& item, const Measurement& measurement, const QString& row_unit,
                                   const SublayerRef* sublayer = nullptr, bool default_use_net = false,
                                   double quantity_ratio = 1.0,
                                   const MeasurementRatios* phase_ratios = nullptr,
                                   const std::optional<NoteQuantities>& computed = std::nullopt) const;

    // The note of an item without sub-components. A finish-layer wall item states its opening
    // deduction once, from the grouped note: its measurements' snapshot deductions would count the
    // same openings again.
    QString _item_deduction_comment(const Item& item, int item_index, const QString& unit,
                                    const std::set<int>* measurement_filter,
                                    const MeasurementRatios& measurement_ratios) const;

    // One "Openings:" part for the measurements of a finish-layer item, each linked opening of the
    // source walls counted once; the empty text when nothing is deducted.
    QString _finish_layer_grouped_opening_comment(const Item& item, int item_index, const QString& unit,
                                                  const std::set<int>* measurement_filter,
                                                  const MeasurementRatios& measurement_ratios) const;

    // "Earthwork: <name>; slope sides <length>; bottom offset <length>; angle <angle> deg; depth <length>".
    QString _earthwork_slope_backfill_comment(const EarthworkMeasurement& earthwork,
                                              const QString& display_name, double typical_ratio) const;

    // The measurement's parent quantity in display units times the ratio, with the item's unit.
    RowQuantity _measurement_parent_qty_unit(const Item& item, const MeasurementContext& context,
                                             double ratio) const;

private:
    QString measurement_comment(const Item& item, const Measurement& m, const QString& row_unit,
                                const SublayerRef* sublayer, bool default_use_net, double quantity_ratio,
                                const MeasurementRatios* phase_ratios,
                                const std::optional<NoteQuantities>& computed, bool snapshot_openings) const;
    QString gross_net_part(const Item& item, const Measurement& m, const QString& row_unit,
                           const QString& fallback, const SublayerRef* sublayer, bool uses_net,
                           const QString& facade_mode, double ratio,
                           const std::optional<NoteQuantities>& computed) const;

    // The wall footprints inside an area, asked once per measurement: every sub-component row of
    // the measurement states them.
    std::pair<double, double> area_footprints(const Measurement& area) const;

    const PhaseQuantities& phases_;
    const EarthworkServices& earthworks_;
    // By position in the measurement list (NaN where not asked yet).
    mutable std::vector<std::pair<double, double>> footprints_;
};

} // namespace kelvoran
