#pragma once
// The in-program clipboard of measurements on plain values. An entry keeps a measurement's points in
// metres from its page's origin (so a paste onto a page of another scale keeps real sizes), the
// fields a copy carries over, the item it belongs to by identity and by value, and, for a cut-out
// copied with its parent, which entry that parent is. A paste resolves the item again (identity
// first, so a re-sort or a deleted item between copy and paste cannot move the copies to another
// item; by value after another project was opened) and links each copied pair at once.

#include "kelvoran/base/json_io.h"
#include "kelvoran/project/record_values.h"

#include <QString>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <vector>

namespace kelvoran {

struct ProjectState;

// The item of a copied measurement: its identity, and the values by which the hidden items of a
// project file find their item again.
struct ClipboardItemKey
{
    std::uint64_t uid = 0;
    QString name;
    QString typ;
    QString evs_class;
    QString evs_code;
    friend bool operator==(const ClipboardItemKey&, const ClipboardItemKey&) = default;
};

ClipboardItemKey clipboard_item_key(const Item& item);
// The index of the item the key names: the item with that identity, else the first with those
// values; none when there is neither.
std::optional<std::size_t> resolve_clipboard_item(const ClipboardItemKey& key,
                                                  const std::vector<Item>& items);

struct MeasurementClipboardEntry
{
    // The item index when copied; what is pasted goes by the key.
    int item_idx = 0;
    ClipboardItemKey item;
    QString typ;
    PointList points_m;
    std::vector<PointList> holes_m;
    QString opening_kind;
    double opening_width = 0.0;
    double opening_height = 0.0;
    QString opening_shape = QStringLiteral("rectangle");
    double opening_straight_height = 0.0;
    double opening_arch_height = 0.0;
    double opening_diameter = 0.0;
    QString opening_mode;
    bool opening_include_sill = false;
    QString opening_name;
    QString opening_evs_class;
    std::optional<int> opening_link_mid;
    bool exclude_opening_links = false;
    std::optional<int> offset_source_mid;
    double manual_wall_net_area = 0.0;
    double manual_wall_gross_area = 0.0;
    double manual_wall_opening_deduction = 0.0;
    QString manual_wall_net_note;
    QString display_name;
    // A cut-out copied with its parent: the parent's entry and the hole of it the cut-out holds.
    std::optional<std::size_t> cutout_parent_entry;
    std::optional<int> cutout_hole_index;
    friend bool operator==(const MeasurementClipboardEntry&, const MeasurementClipboardEntry&) = default;
};

using MeasurementClipboard = std::vector<MeasurementClipboardEntry>;

// One entry per measurement of the list whose id is among ids, or is a cut-out linked to a parent
// among them (a copied area would otherwise bring a hole no cut-out stands for), and whose PDF has a
// scale above 0, in list order; measurements with a point that is not finite are passed over, so
// that a broken record is not multiplied.
MeasurementClipboard copy_to_clipboard(const ProjectState& state, const std::set<int>& ids);

struct PasteOutcome
{
    std::vector<int> pasted_ids;
    // Entries whose item could not be found, or without points.
    int skipped = 0;
};

// Appends one measurement per entry to the page, its points multiplied by the page's scale (which
// the caller has made sure is above 0), under new ids from the counter; the value is 0 until the
// next recompute, an opening is linked to the wall or facade nearest its first point, a finish
// layer has no source wall, and a cut-out pasted with its parent is linked to the pasted parent's
// hole.
PasteOutcome paste_clipboard(ProjectState& state, const MeasurementClipboard& clipboard,
                             const QString& pdf_path, int page_index);

} // namespace kelvoran
