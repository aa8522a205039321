#pragma once
// A dense take-off for the plan benchmarks: measurements over items on the pages of one PDF, the
// first page holding its share, of every kind the plan draws (areas with and without holes, walls
// with footprints, lines, counts, window and door openings, cut-outs), spread over the page in a
// fixed, repeatable pattern. The graphics and the picking benchmarks draw and pick on it.

#include "kelvoran/project/project_state.h"

#include <QString>

#include <cmath>
#include <vector>

namespace bench {

using namespace kelvoran;

struct PlanGraphicsShape
{
    int measurements = 20000;
    int items = 200;
    int pages = 4;
    // Measurements on page 0; the rest are shared evenly by the other pages.
    int on_first_page = 5000;
    // The page area they are spread over, in scene units.
    double width = 1275.0;
    double height = 1650.0;
};

// The item kinds in the order items take them, item i being kind i % 7.
enum class PlanGraphicsKind { Area, AreaWithHoles, Wall, Line, Count, Opening, Cutout };
inline constexpr int kPlanGraphicsKinds = 7;

inline PlanGraphicsKind plan_graphics_kind(int item_index)
{
    return static_cast<PlanGraphicsKind>(item_index % kPlanGraphicsKinds);
}

inline PointList plan_graphics_square(double x, double y, double side)
{
    return {{x, y}, {x + side, y}, {x + side, y + side}, {x, y + side}};
}

inline Item plan_graphics_item(int index)
{
    Item item;
    item.identity = ItemIdentity::fresh();
    item.opacity = 70;
    item.line_width = 1.0;
    item.color = Rgb{(index * 37) % 256, (index * 91) % 256, (index * 53) % 256};
    switch (plan_graphics_kind(index)) {
    case PlanGraphicsKind::Area:
    case PlanGraphicsKind::AreaWithHoles:
        item.typ = QStringLiteral("Area");
        item.unit = QStringLiteral("m²");
        break;
    case PlanGraphicsKind::Wall:
        item.typ = QStringLiteral("Wall");
        item.unit = QStringLiteral("m²");
        item.height = 2.7;
        item.footprint_thickness = 0.25;
        break;
    case PlanGraphicsKind::Line:
        item.typ = QStringLiteral("Linear");
        item.unit = QStringLiteral("m");
        break;
    case PlanGraphicsKind::Count:
    case PlanGraphicsKind::Opening:
        item.typ = QStringLiteral("Count");
        item.unit = QStringLiteral("pcs");
        break;
    case PlanGraphicsKind::Cutout:
        item.typ = QStringLiteral("Cutout");
        item.unit = QStringLiteral("m²");
        break;
    }
    item.name = item.typ + QStringLiteral(" item ") + QString::number(index);
    return item;
}

// The measurement n of the take-off on pdf_key, its geometry by its item's kind.
inline Measurement plan_graphics_measurement(const PlanGraphicsShape& shape, const QString& pdf_key, int n)
{
    Measurement m;
    m.id = n + 1;
    m.item_idx = n % shape.items;
    m.pdf_path = pdf_key;
    const int others = shape.measurements - shape.on_first_page;
    const int per_other_page = shape.pages > 1 ? (others + shape.pages - 2) / (shape.pages - 1) : others;
    m.page_index = n < shape.on_first_page ? 0 : 1 + (n - shape.on_first_page) / std::max(1, per_other_page);
    // A spread that fills the page without a regular grid.
    const double x = std::fmod(n * 61.8034, shape.width - 60.0) + 10.0;
    const double y = std::fmod(n * 38.1966 + (n / 97) * 13.0, shape.height - 60.0) + 10.0;
    const double size = 12.0 + (n % 5) * 6.0;
    switch (plan_graphics_kind(m.item_idx)) {
    case PlanGraphicsKind::Area:
        m.typ = QStringLiteral("Area");
        m.points = plan_graphics_square(x, y, size);
        break;
    case PlanGraphicsKind::AreaWithHoles:
        m.typ = QStringLiteral("Area");
        m.points = plan_graphics_square(x, y, size * 2.0);
        m.holes = std::vector<PointList>{plan_graphics_square(x + 2, y + 2, size * 0.4),
                                         plan_graphics_square(x + size, y + size, size * 0.5)};
        break;
    case PlanGraphicsKind::Wall:
        m.typ = QStringLiteral("Wall");
        m.points = {{x, y}, {x + size * 2.0, y}, {x + size * 2.0, y + size}};
        break;
    case PlanGraphicsKind::Line:
        m.typ = QStringLiteral("Linear");
        m.points = {{x, y}, {x + size, y + size * 0.5}, {x + size * 2.0, y}};
        break;
    case PlanGraphicsKind::Count:
        m.typ = QStringLiteral("Count");
        m.points = {{x, y}};
        m.value = 1.0;
        break;
    case PlanGraphicsKind::Opening:
        m.typ = QStringLiteral("Count");
        m.points = {{x, y}};
        m.value = 1.0;
        m.opening_kind = n % 2 == 0 ? QStringLiteral("window") : QStringLiteral("door");
        m.opening_width = 1.2;
        m.opening_height = 1.5;
        break;
    case PlanGraphicsKind::Cutout:
        m.typ = QStringLiteral("Cutout");
        m.points = plan_graphics_square(x, y, size * 0.8);
        m.value = 0.1;
        break;
    }
    return m;
}

// Replaces the items and measurements of state with the take-off.
inline void fill_plan_graphics_takeoff(ProjectState& state, const QString& pdf_key,
                                       const PlanGraphicsShape& shape = {})
{
    state.items.clear();
    state.items.reserve(static_cast<std::size_t>(shape.items));
    for (int i = 0; i < shape.items; ++i)
        state.items.push_back(plan_graphics_item(i));
    state.measurements.clear();
    state.measurements.reserve(static_cast<std::size_t>(shape.measurements));
    for (int n = 0; n < shape.measurements; ++n)
        state.measurements.push_back(plan_graphics_measurement(shape, pdf_key, n));
    state._next_measurement_id = shape.measurements + 1;
    state._hidden_items.clear();
    state._hidden_item_ids.clear();
}

} // namespace bench
