#pragma once
// What the budget asks of the earthworks: kind labels, plan areas, edge lengths and slope sides of
// an earthwork, and the volumes and deductions that need its level model. One interface, so the
// budget's notes and leaves read the same answers whoever gives them.
//
// StoredEarthworkServices answers from the stored record alone (its points, slope sides, kind and
// its PDF's scale). What needs the level model or the calculation shapes is not available from the
// record: those answers are empty, and a text that shows one says "not available".
// ComputedEarthworkServices answers all of it.

#include "kelvoran/project/earthwork_record.h"
#include "kelvoran/project/pdf_state.h"
#include "kelvoran/quantities/sub_component.h"

#include <QString>

#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace kelvoran {

inline constexpr const char* kEarthworkNotAvailable = "not available";

struct FormationVolumes
{
    double cut = 0.0;
    double fill = 0.0;
    double sampled_area = 0.0;
};

class EarthworkServices
{
public:
    virtual ~EarthworkServices() = default;

    // "Stripping", "Excavation", "Fill", "Road/Area", "Pipe/Cable", "Cable", "Existing level",
    // "Planned level", or the kind itself.
    virtual QString _earthwork_kind_label(const QString& kind) const = 0;
    // The plan area in m²; none when it cannot be had.
    virtual std::optional<double> _earthwork_area_m2(const EarthworkMeasurement& earthwork) const = 0;
    // The summed length in metres of the given edges (edge i from point i to i + 1, the last back to
    // the first; indexes outside the outline skipped); none when it cannot be had.
    virtual std::optional<double> _earthwork_edge_length_m(const EarthworkMeasurement& earthwork,
                                                           const std::vector<int>& segments) const = 0;
    // The edge indexes of the slope sides: the chosen ones, else every edge of the outline.
    virtual std::vector<int>
    _earthwork_effective_slope_segments(const EarthworkMeasurement& earthwork) const = 0;
    virtual std::optional<double> _earthwork_area_with_offset_m2(const EarthworkMeasurement& earthwork,
                                                                 double offset_m, bool calculation) const = 0;
    virtual std::optional<double> _earthwork_excavation_gross_volume(const EarthworkMeasurement& earthwork,
                                                                     double depth,
                                                                     double extra_offset) const = 0;
    virtual std::optional<FormationVolumes> _earthwork_formation_volume(const EarthworkMeasurement& earthwork,
                                                                        double build_up) const = 0;
    // What other earthworks take away from one sub-row of the earthwork (its method and its
    // `thickness`, `width`, `height` and `offset` parameters) under a deduction mode: "stripping",
    // "excavation", "fill" to the deducted quantity; none when it cannot be had.
    virtual std::optional<std::map<QString, double>>
    _earthwork_net_deduction_breakdown(const EarthworkMeasurement& earthwork, const SubComponent& row,
                                       const QString& mode) const = 0;
};

class StoredEarthworkServices final : public EarthworkServices
{
public:
    explicit StoredEarthworkServices(const PdfState& pdfs);

    QString _earthwork_kind_label(const QString& kind) const override;
    std::optional<double> _earthwork_area_m2(const EarthworkMeasurement& earthwork) const override;
    std::optional<double> _earthwork_edge_length_m(const EarthworkMeasurement& earthwork,
                                                   const std::vector<int>& segments) const override;
    std::vector<int>
    _earthwork_effective_slope_segments(const EarthworkMeasurement& earthwork) const override;
    std::optional<double> _earthwork_area_with_offset_m2(const EarthworkMeasurement& earthwork,
                                                         double offset_m, bool calculation) const override;
    std::optional<double> _earthwork_excavation_gross_volume(const EarthworkMeasurement& earthwork,
                                                             double depth,
                                                             double extra_offset) const override;
    std::optional<FormationVolumes> _earthwork_formation_volume(const EarthworkMeasurement& earthwork,
                                                                double build_up) const override;
    std::optional<std::map<QString, double>>
    _earthwork_net_deduction_breakdown(const EarthworkMeasurement& earthwork, const SubComponent& row,
                                       const QString& mode) const override;

private:
    double scale_of(const EarthworkMeasurement& earthwork) const;
    const PdfState& pdfs_;
};

// Answers everything, the level-based and deduction quantities included, from the project's
// earthworks and their level marks. The list must outlive the services; level models are built
// once per page and kind, so make new services when marks change.
class ComputedEarthworkServices final : public EarthworkServices
{
public:
    ComputedEarthworkServices(const std::vector<EarthworkMeasurement>& earthworks, const PdfState& pdfs,
                              const QString& unit_system);
    ~ComputedEarthworkServices() override;

    QString _earthwork_kind_label(const QString& kind) const override;
    std::optional<double> _earthwork_area_m2(const EarthworkMeasurement& earthwork) const override;
    std::optional<double> _earthwork_edge_length_m(const EarthworkMeasurement& earthwork,
                                                   const std::vector<int>& segments) const override;
    std::vector<int>
    _earthwork_effective_slope_segments(const EarthworkMeasurement& earthwork) const override;
    std::optional<double> _earthwork_area_with_offset_m2(const EarthworkMeasurement& earthwork,
                                                         double offset_m, bool calculation) const override;
    std::optional<double> _earthwork_excavation_gross_volume(const EarthworkMeasurement& earthwork,
                                                             double depth,
                                                             double extra_offset) const override;
    std::optional<FormationVolumes> _earthwork_formation_volume(const EarthworkMeasurement& earthwork,
                                                                double build_up) const override;
    std::optional<std::map<QString, double>>
    _earthwork_net_deduction_breakdown(const EarthworkMeasurement& earthwork, const SubComponent& row,
                                       const QString& mode) const override;

private:
    double scale_of(const EarthworkMeasurement& earthwork) const;
    const PdfState& pdfs_;
    std::unique_ptr<class EarthworkCalculator> calculator_;
};

} // namespace kelvoran
