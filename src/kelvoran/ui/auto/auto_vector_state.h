#pragma once
// What the window keeps for Auto Vector: the sample rectangle and colour profile of each page under
// its legend keys, the page whose legend sample the next run takes as its own, and the seam through
// which tests answer the take-off choosers.

#include "kelvoran/auto/vector_utils.h"

#include <QString>

#include <functional>
#include <map>
#include <optional>
#include <utility>
#include <vector>

class QDialog;
class QTableWidget;

namespace kelvoran::ui {

// (PDF key in one of its path forms, page index).
using LegendKey = std::pair<QString, int>;

struct AutoVectorState
{
    // Keyed by every legend key of a page; rectangles in page space.
    std::map<LegendKey, PdfRect> legend_rects;
    std::map<LegendKey, SampleProfile> sample_profiles;
    // A sample taken through "Use legend/sample area": the next "Auto Vector" run on that page uses
    // it instead of asking for a new one.
    std::optional<LegendKey> legend_sample_for_next_run;
    // The last reading of a page was cancelled by the user: the run ends there, nothing made.
    bool read_cancelled = false;
    // A sample's colour profile is being drawn on the worker.
    bool profile_running = false;
    // Called on the worker before it draws a sample's profile (a test holds the worker there).
    std::function<void()> profile_hook;
    // When set, a take-off chooser is handed to it instead of being shown: it returns the chosen
    // rows, or none for Cancel.
    std::function<std::optional<std::vector<int>>(QDialog&, QTableWidget&)> choose;
};

} // namespace kelvoran::ui
