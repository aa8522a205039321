#pragma once
// The item record. Its stored form is in models.h.

#include "kelvoran/base/json_io.h"
#include "kelvoran/project/record_values.h"

#include <QString>
#include <cstdint>
#include <optional>
#include <vector>

namespace kelvoran {

// The in-memory identity of an item, never written to a file. A default-constructed identity is
// new; copies keep it, so an item copied into an undo snapshot or moved by a re-sort stays the same
// item and stored indices can be remapped by it. Identities take no part in comparing records:
// two items are equal when their fields are.
class ItemIdentity
{
public:
    ItemIdentity() noexcept;

    std::uint64_t value() const noexcept { return value_; }
    static ItemIdentity fresh() noexcept { return ItemIdentity(); }

    friend bool operator==(const ItemIdentity&, const ItemIdentity&) noexcept { return true; }

private:
    std::uint64_t value_;
};

// A take-off item definition. Measurements refer to it by its index in the window's item list.
struct Item
{
    QString name;
    QString typ;
    QString unit;
    double unit_price = 0.0;
    Rgb color{80, 160, 255};
    int opacity = 80;
    double line_width = 0.5;
    double count_marker_size = 7.0;
    QString count_marker_icon = QStringLiteral("circle");
    int label_size = 9;
    double height = 0.0;
    QString height_source = QStringLiteral("fixed");
    double floor_height_offset = 0.0;
    double thickness = 0.0;
    double footprint_thickness = 0.0;
    double depth = 0.0;
    double pitch_deg = 0.0;
    std::vector<Json> subcomponents;
    QString evs_primary;
    QString evs_secondary;
    QString evs_class;
    QString evs_code;
    bool wall_use_net = false;
    bool wall_include_paled = false;
    QString wall_kind = QStringLiteral("auto");
    QString wall_draw_mode = QStringLiteral("normal");
    QString finish_area_basis = QStringLiteral("gross");
    QString finish_height_mode = QStringLiteral("source");
    double finish_custom_height = 0.0;
    QString finish_offset_mode = QStringLiteral("source_half_footprint");
    double finish_custom_offset = 0.0;
    double opening_default_width = 0.0;
    double opening_default_height = 0.0;
    QString opening_default_shape = QStringLiteral("rectangle");
    double opening_default_straight_height = 0.0;
    double opening_default_arch_height = 0.0;
    double opening_default_diameter = 0.0;
    QString opening_default_mode;
    QString opening_default_kind;
    bool opening_default_include_sill = true;
    QString opening_default_evs_class;
    QString opening_default_door_group;
    QString opening_spec_code;
    int opening_spec_qty = 0;
    QString opening_spec_description;
    QString opening_spec_source;
    QString facade_area_mode = QStringLiteral("net_both");
    QString area_kind = QStringLiteral("normal");
    QString tool_kind;
    double fixed_quantity = 0.0;
    QString fixed_unit;
    QString fixed_source;
    bool use_fixed_quantity = false;
    QString cutout_area_link_id;

    // Not a field: see ItemIdentity.
    ItemIdentity identity;

    std::uint64_t uid() const noexcept { return identity.value(); }
    // A copy that counts as another item (a duplicate, a pasted item).
    Item with_new_identity() const;

    friend bool operator==(const Item&, const Item&) = default;
};

} // namespace kelvoran
