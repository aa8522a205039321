#pragma once
// The quantity project of the quantity tests with phases on its plan, and the engine, phase
// quantities, notes and sub-component quantities over it, made fresh for each question so that a
// change to the project is always seen.

#include "core/quantities/quantity_fixtures.h"
#include "kelvoran/budget/budget_notes.h"
#include "kelvoran/budget/phase_quantities.h"
#include "kelvoran/budget/subcomponent_quantities.h"
#include "kelvoran/earthworks/earthwork_services.h"
#include "kelvoran/phases/phase_ratios.h"
#include "kelvoran/project/pdf_state.h"
#include "kelvoran/quantities/quantity_engine.h"
#include "kelvoran/quantities/wall_layers.h"

#include <memory>

namespace kelvoran::testing {

struct BudgetProject : QuantityProject
{
    using QuantityProject::QuantityProject;

    int phase(PointList outline, const QString& pdf = kPlan, int page = 0)
    {
        Phase p;
        p.id = static_cast<int>(state.phases.size()) + 1;
        p.name = QStringLiteral("Phase %1").arg(p.id);
        p.pdf_path = pdf;
        p.page_index = page;
        p.points = std::move(outline);
        state.phases.push_back(p);
        return p.id;
    }

    // The shares of the phase with this id, as the phase controller computes them.
    MeasurementRatios shares(int phase_id) const
    {
        const PhaseRatios ratios =
            compute_phase_ratios(state.phases, state.measurements, state.items,
                                 [this](const QString& key) { return scale_for(state._pdf_state, key); });
        const PhaseShares* entry = phase_shares(ratios, phase_id);
        return entry ? measurement_ratios(*entry) : MeasurementRatios{};
    }

    const Measurement& by_id(int id) const
    {
        for (const Measurement& m : state.measurements) {
            if (m.id == id)
                return m;
        }
        throw std::out_of_range("no measurement");
    }
};

// Everything the budget's quantities are read through, over one state as it is now.
struct BudgetView
{
    QuantityCache cache;
    QuantityEngine engine;
    PhaseQuantities phases;
    StoredEarthworkServices earthworks;
    BudgetNotes notes;
    QuantityCalculator calculator;
    SubcomponentQuantities subs;

    explicit BudgetView(const ProjectState& state)
        : engine(state, cache)
        , phases(engine)
        , earthworks(state._pdf_state)
        , notes(phases, earthworks)
        , subs(notes, calculator)
    {
    }
};

inline Json sublayer_row(const char* json)
{
    return Json::parse(json);
}

} // namespace kelvoran::testing
