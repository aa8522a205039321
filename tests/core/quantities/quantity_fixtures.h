#pragma once
// A small project on plain state for the quantity tests: one or two PDFs with scales and the
// builders of items and measurements in scene units (100 units per metre unless a test sets
// another scale).

#include "kelvoran/project/project_state.h"
#include "kelvoran/quantities/measurement_context.h"

#include <QString>

#include <cmath>
#include <optional>

namespace kelvoran::testing {

inline const QString kPlan = QStringLiteral("embedded://Plan.pdf#aaaaaaaaaaaa");
inline const QString kOther = QStringLiteral("embedded://Other.pdf#bbbbbbbbbbbb");

struct QuantityProject
{
    ProjectState state;

    explicit QuantityProject(double scale = 100.0)
    {
        add_pdf(kPlan, QStringLiteral("Plan.pdf"), scale);
        add_pdf(kOther, QStringLiteral("Other.pdf"), scale);
    }

    void add_pdf(const QString& key, const QString& name, double scale)
    {
        state._pdf_state.order.append(key);
        state._pdf_state.set_display_name(key, name);
        if (scale > 0.0)
            state._pdf_state.set_scale(key, scale);
    }

    int item(const QString& typ, const QString& name = QStringLiteral("Item"))
    {
        Item it;
        it.name = name;
        it.typ = typ;
        it.unit = QStringLiteral("m2");
        state.items.push_back(it);
        return static_cast<int>(state.items.size()) - 1;
    }
    Item& item_at(int idx) { return state.items[static_cast<std::size_t>(idx)]; }

    Measurement& add(int item_idx, const QString& typ, PointList points, double value = 0.0,
                     const QString& pdf = kPlan, int page = 0)
    {
        Measurement m;
        m.id = state._next_measurement_id++;
        m.item_idx = item_idx;
        m.pdf_path = pdf;
        m.page_index = page;
        m.typ = typ;
        m.points = std::move(points);
        m.value = value;
        state.measurements.push_back(m);
        return state.measurements.back();
    }

    // An opening of w x h metres at the point, linked to the parent when given.
    Measurement& opening(const Point& at, double w, double h, std::optional<int> parent,
                         const QString& pdf = kPlan, int page = 0)
    {
        const int idx = item(QStringLiteral("Count"), QStringLiteral("Window"));
        Measurement& m = add(idx, QStringLiteral("Count"), {at}, 1.0, pdf, page);
        m.opening_kind = QStringLiteral("window");
        m.opening_width = w;
        m.opening_height = h;
        m.opening_link_mid = parent;
        return m;
    }
};

// A rectangle from (x, y), w by h scene units.
inline PointList rect(double x, double y, double w, double h)
{
    return {{x, y}, {x + w, y}, {x + w, y + h}, {x, y + h}};
}

inline bool all_finite(const MeasurementContext& c)
{
    const auto ok = [](const std::optional<double>& v) { return !v || std::isfinite(*v); };
    return std::isfinite(c.wall_area) && std::isfinite(c.wall_length) && std::isfinite(c.volume) &&
           std::isfinite(c.count) && ok(c.wall_area_gross) && ok(c.wall_area_net) && ok(c.parent_qty) &&
           ok(c.item_qty) && ok(c.projection_qty) && ok(c.plan_area) && ok(c.plan_length) &&
           ok(c.masonry_fp) && ok(c.lightwall_fp) && ok(c.pitch_deg) && ok(c.facade_area_net_cutouts) &&
           ok(c.facade_opening_area);
}

} // namespace kelvoran::testing
