#pragma once
// The take-off records: items, measurements, dimensions and earthworks.
// One section of the project state (project_state.h).

#include "kelvoran/base/json_io.h"
#include "kelvoran/project/earthwork_record.h"
#include "kelvoran/project/item_record.h"
#include "kelvoran/project/measurement_record.h"

#include <QStringList>
#include <cstdint>
#include <set>
#include <vector>

namespace kelvoran {

// The take-off records. Measurements refer to items by index.
struct TakeoffSection
{
    std::vector<Item> items;
    std::vector<Measurement> measurements;
    int _next_measurement_id = 1;
    // Check dimensions drawn on the plan.
    JsonList dimensions;
    std::vector<EarthworkMeasurement> earthworks;
    int _next_earthwork_id = 1;

    // Item visibility and display groups, which the project file keeps.
    std::set<int> _hidden_items;
    std::set<std::uint64_t> _hidden_item_ids;
    std::set<int> _hidden_earthwork_ids;
    Json _measurement_item_groups = Json::object();
    Json _earthwork_item_groups = Json::object();
    QStringList _measurement_item_group_order;
    QStringList _earthwork_item_group_order;

    // The opening links need re-deriving.
    bool _opening_links_dirty = false;
};

} // namespace kelvoran
