/*
 * Appends one page of made-up earthworks to a project state: level marks first, then shapes whose
 * kinds rotate. One fixed-seed generator feeds every position and level, so the order of the draws
 * decides the plan. Positions grow with the scale while shape sizes stay fixed in scene units. Ids
 * count from 1, so the state must hold no earthworks beforehand.
 */
#pragma once
// The site plan that the earthwork benchmarks share: 2,000 level marks and 2,000 areas and pipes
// of every kind with their sub-rows, on one page at the given scale.

#include "kelvoran/earthworks/earthwork_subrows.h"
#include "kelvoran/project/project_state.h"

#include <QString>

#include <random>

namespace bench {

using namespace kelvoran;

inline PointList site_rect(double x, double y, double w, double h)
{
    return {{x, y}, {x + w, y}, {x + w, y + h}, {x, y + h}};
}

inline void fill_earthwork_site(ProjectState& state, const QString& key, double scale)
{
    std::mt19937 random(53);
    std::uniform_real_distribution<double> x(0.0, 380.0 * scale);
    std::uniform_real_distribution<double> y(0.0, 280.0 * scale);
    std::uniform_real_distribution<double> jitter(-0.3, 0.3);
    int id = 1;
    for (int i = 0; i < 2000; ++i) {
        EarthworkMeasurement m;
        m.id = id++;
        m.kind = i % 2 == 0 ? QStringLiteral("existing_level") : QStringLiteral("planned_level");
        m.pdf_path = key;
        m.points = {{x(random), y(random)}};
        (i % 2 == 0 ? m.existing_level : m.planned_level) = 100.0 + jitter(random) - (i % 2) * 0.5;
        state.earthworks.push_back(std::move(m));
    }
    const char* kinds[] = {"stripping", "excavation", "fill", "road", "pipe"};
    for (int i = 0; i < 2000; ++i) {
        EarthworkMeasurement e;
        e.id = id++;
        e.kind = QString::fromLatin1(kinds[i % 5]);
        e.name = e.kind + QString::number(i);
        e.pdf_path = key;
        const double ox = x(random);
        const double oy = y(random);
        e.points = e.kind == QLatin1String("pipe") ? PointList{{ox, oy}, {ox + 1500, oy + 400}, {ox + 2000, oy + 1500}}
                                                    : site_rect(ox, oy, 1200, 900);
        e.depth = 0.5;
        if (e.kind == QLatin1String("excavation")) {
            // i / 5 numbers the excavations, as each round of five kinds holds one. Of the 400,
            // every fourth is net and every second digs to a bottom level, so the net ones all use
            // the bottom level: i = 21 is number 4, net and level-based.
            e.net = (i / 5) % 4 == 0;
            e.slope_angle = 45.0;
            e.bottom_offset = 0.3;
            e.depth_mode = (i / 5) % 2 == 0 ? QStringLiteral("bottom_level") : QStringLiteral("manual");
            e.bottom_level = 98.0;
        }
        e.subcomponents = default_earthwork_subcomponents(e.kind, e.name, nullptr, QStringLiteral("m³"));
        state.earthworks.push_back(std::move(e));
    }
    // After 4,000 records the next free id is 4001.
    state._next_earthwork_id = id;
}

} // namespace bench
