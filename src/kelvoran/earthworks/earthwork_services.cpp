#include "kelvoran/earthworks/earthwork_services.h"

#include "kelvoran/geometry/geometry_utils.h"

#include <cmath>

namespace kelvoran {

StoredEarthworkServices::StoredEarthworkServices(const PdfState& pdfs)
    : pdfs_(pdfs)
{
}

double StoredEarthworkServices::scale_of(const EarthworkMeasurement& earthwork) const
{
    const double scale = scale_for(pdfs_, earthwork.pdf_path);
    return std::isfinite(scale) && scale > 0.0 ? scale : 0.0;
}

QString StoredEarthworkServices::_earthwork_kind_label(const QString& kind) const
{
    static const std::map<QString, QString> labels{
        {QStringLiteral("stripping"), QStringLiteral("Stripping")},
        {QStringLiteral("excavation"), QStringLiteral("Excavation")},
        {QStringLiteral("fill"), QStringLiteral("Fill")},
        {QStringLiteral("road"), QStringLiteral("Road/Area")},
        {QStringLiteral("pipe"), QStringLiteral("Pipe/Cable")},
        {QStringLiteral("cable"), QStringLiteral("Cable")},
        {QStringLiteral("existing_level"), QStringLiteral("Existing level")},
        {QStringLiteral("planned_level"), QStringLiteral("Planned level")},
    };
    const auto it = labels.find(kind);
    return it == labels.end() ? kind : it->second;
}

std::optional<double> StoredEarthworkServices::_earthwork_area_m2(const EarthworkMeasurement& earthwork) const
{
    const double scale = scale_of(earthwork);
    if (!(scale > 0.0) || earthwork.points.size() < 3)
        return 0.0;
    const double area = std::abs(polygon_area(earthwork.points)) / (scale * scale);
    return std::isfinite(area) ? std::optional<double>(area) : std::nullopt;
}

std::optional<double>
StoredEarthworkServices::_earthwork_edge_length_m(const EarthworkMeasurement& earthwork,
                                                  const std::vector<int>& segments) const
{
    const double scale = scale_of(earthwork);
    const PointList& pts = earthwork.points;
    if (!(scale > 0.0) || pts.size() < 3)
        return 0.0;
    const int n = static_cast<int>(pts.size());
    double length = 0.0;
    for (const int edge : segments) {
        if (edge < 0 || edge >= n)
            continue;
        const double part =
            dist(pts[static_cast<std::size_t>(edge)], pts[static_cast<std::size_t>((edge + 1) % n)]);
        if (std::isfinite(part) && std::isfinite(length + part))
            length += part;
    }
    return length / scale;
}

std::vector<int>
StoredEarthworkServices::_earthwork_effective_slope_segments(const EarthworkMeasurement& earthwork) const
{
    if (!earthwork.slope_segments.empty())
        return earthwork.slope_segments;
    std::vector<int> all;
    for (int i = 0; i < static_cast<int>(earthwork.points.size()); ++i)
        all.push_back(i);
    return all;
}

std::optional<double> StoredEarthworkServices::_earthwork_area_with_offset_m2(const EarthworkMeasurement&,
                                                                              double, bool) const
{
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
StoredEarthworkServices::_earthwork_net_deduction_breakdown(const EarthworkMeasurement&, const QString&) const
{
    return std::nullopt;
}

} // namespace kelvoran
