/*
 * Gives two sets of answers to the same questions about an earthwork. Both classes pass kind
 * labels, plan areas, edge lengths and slope sides to the same free functions, adding a scale
 * where one is needed. They part at the offset areas, volumes and deductions: one returns empty
 * optionals, the other asks its calculator or the offset function. Both keep references to the PDF
 * state, so it must outlive them.
 */
#include "kelvoran/earthworks/earthwork_services.h"

#include "kelvoran/earthworks/earthwork_geometry.h"
#include "kelvoran/earthworks/earthwork_volumes.h"
#include "kelvoran/geometry/geometry_utils.h"

#include <cmath>

namespace kelvoran {

// Keeps a reference and copies nothing, so each answer looks up the scale in the PDF state as it
// is at the time of the call.
StoredEarthworkServices::StoredEarthworkServices(const PdfState& pdfs)
    : pdfs_(pdfs)
{
}

double StoredEarthworkServices::scale_of(const EarthworkMeasurement& earthwork) const
{
    const double scale = scale_for(pdfs_, earthwork.pdf_path);
    // NaN, infinite, zero and negative scales all become 0, so the functions that take the scale
    // have one value for "no scale" to deal with. A scale of 42.5 passes unchanged.
    return std::isfinite(scale) && scale > 0.0 ? scale : 0.0;
}

QString StoredEarthworkServices::_earthwork_kind_label(const QString& kind) const
{
    return earthwork_kind_label(kind);
}

std::optional<double> StoredEarthworkServices::_earthwork_area_m2(const EarthworkMeasurement& earthwork) const
{
    return earthwork_area_m2(earthwork, scale_of(earthwork));
}

std::optional<double>
StoredEarthworkServices::_earthwork_edge_length_m(const EarthworkMeasurement& earthwork,
                                                  const std::vector<int>& segments) const
{
    return earthwork_edge_length_m(earthwork, segments, scale_of(earthwork));
}

std::vector<int>
StoredEarthworkServices::_earthwork_effective_slope_segments(const EarthworkMeasurement& earthwork) const
{
    return earthwork_effective_slope_segments(earthwork);
}

std::optional<double> StoredEarthworkServices::_earthwork_area_with_offset_m2(const EarthworkMeasurement&,
                                                                              double, bool) const
{
    // Empty rather than 0, because a caller would take 0 for a measured area.
    return std::nullopt;
}

std::optional<double> StoredEarthworkServices::_earthwork_excavation_gross_volume(const EarthworkMeasurement&,
                                                                                  double, double) const
{
    return std::nullopt;
}

std::optional<FormationVolumes>
StoredEarthworkServices::_earthwork_formation_volume(const EarthworkMeasurement&, double) const
{
    return std::nullopt;
}

std::optional<std::map<QString, double>>
StoredEarthworkServices::_earthwork_net_deduction_breakdown(const EarthworkMeasurement&, const SubComponent&,
                                                            const QString&) const
{
    // An empty optional differs from an empty map: the map would say that the breakdown was made
    // and has no entries.
    return std::nullopt;
}

// ---------------------------------------------------------------------------------------------

ComputedEarthworkServices::ComputedEarthworkServices(const std::vector<EarthworkMeasurement>& earthworks,
                                                     const PdfState& pdfs, const QString& unit_system)
    : pdfs_(pdfs)
    , calculator_(std::make_unique<EarthworkCalculator>(
          earthworks, [&pdfs](const QString& path) { return scale_for(pdfs, path); }, unit_system))
{
}

// Defaulted here and not in the header, where EarthworkCalculator is only declared: unique_ptr
// needs the complete type to delete it.
ComputedEarthworkServices::~ComputedEarthworkServices() = default;

double ComputedEarthworkServices::scale_of(const EarthworkMeasurement& earthwork) const
{
    // Asks the calculator instead of the PDF state, so the areas and lengths from the free
    // functions rest on the same scale as the calculator's volumes.
    return calculator_->scale(earthwork);
}

QString ComputedEarthworkServices::_earthwork_kind_label(const QString& kind) const
{
    return earthwork_kind_label(kind);
}

std::optional<double> ComputedEarthworkServices::_earthwork_area_m2(const EarthworkMeasurement& earthwork) const
{
    return earthwork_area_m2(earthwork, scale_of(earthwork));
}

std::optional<double> ComputedEarthworkServices::_earthwork_edge_length_m(const EarthworkMeasurement& earthwork,
                                                                          const std::vector<int>& segments) const
{
    return earthwork_edge_length_m(earthwork, segments, scale_of(earthwork));
}

std::vector<int>
ComputedEarthworkServices::_earthwork_effective_slope_segments(const EarthworkMeasurement& earthwork) const
{
    return earthwork_effective_slope_segments(earthwork);
}

std::optional<double> ComputedEarthworkServices::_earthwork_area_with_offset_m2(const EarthworkMeasurement& earthwork,
                                                                                double offset_m,
                                                                                bool calculation) const
{
    // Takes only the scale from the calculator; the area itself comes from the free function. The
    // offset is in metres, so the scale is needed to relate it to the drawn points.
    return earthwork_area_with_offset_m2(earthwork, scale_of(earthwork), offset_m, calculation);
}

std::optional<double> ComputedEarthworkServices::_earthwork_excavation_gross_volume(
    const EarthworkMeasurement& earthwork, double depth, double extra_offset) const
{
    // No scale is passed here or in the two methods below, since the calculator has its own scale
    // lookup from the constructor.
    return calculator_->excavation_gross_volume(earthwork, depth, extra_offset);
}

std::optional<FormationVolumes>
ComputedEarthworkServices::_earthwork_formation_volume(const EarthworkMeasurement& earthwork, double build_up) const
{
    return calculator_->formation_volume(earthwork, build_up);
}

std::optional<std::map<QString, double>>
ComputedEarthworkServices::_earthwork_net_deduction_breakdown(const EarthworkMeasurement& earthwork,
                                                              const SubComponent& row, const QString& mode) const
{
    // The mode is handed on unchecked, so the calculator alone decides what an unknown one gives.
    return calculator_->net_deduction_breakdown(earthwork, row, mode);
}

} // namespace kelvoran
