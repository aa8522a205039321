#pragma once
// The viewer file a bid request carries: which items, sub-components, earthworks and PDFs the
// chosen budget lines stand for, and the checks the payload must pass before it is sent, so that a
// supplier never receives a viewer file that cannot open.

#include "kelvoran/exports/viewer_file.h"
#include "kelvoran/project/budget_cell.h"

#include <stdexcept>
#include <vector>

namespace kelvoran {

class EmailViewerError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// What the selection is matched against; the budget rows with their item map and sources are the
// last budget build's (or the e-mail cache's when there are none).
struct EmailViewerSources
{
    const std::vector<Item>* items = nullptr;
    const std::vector<Measurement>* measurements = nullptr;
    const std::vector<EarthworkMeasurement>* earthworks = nullptr;
    const std::vector<BudgetRow>* rows = nullptr;
    const std::vector<std::optional<int>>* row_to_item = nullptr;
    const std::vector<std::vector<int>>* row_sources = nullptr;
};

// The PDFs, items (with their sub-component choice) and earthworks of the chosen lines: by the
// measurements named, the entries' items and sub-component references, else by code and name
// against the budget rows, the items and their sub-components, and the earthworks. Items taken
// whole leave the sub-component choice.
ViewerExportScope _viewer_scope_for_email_selection(const std::vector<int>& measurement_ids,
                                                    const std::vector<Json>& entries,
                                                    const EmailViewerSources& sources);

// Throws EmailViewerError with the first fault: not a viewer payload, PDFs missing, not Base64 or
// not PDF, lists missing, nothing measured, a measurement on a PDF not embedded, on a missing item
// or without points.
void _validate_email_viewer_payload(const Json& payload);

} // namespace kelvoran
