#pragma once
// Build-up texts printed on drawings ("1. Kipsplaat 2x12,5 mm", "Killustik fr 16/32 200 mm") read
// into layers, and layers into sub-component rows. Both steps are plain functions of the text: the
// material table is fixed, and nothing is remembered between calls.

#include "kelvoran/quantities/sub_component.h"

#include <QString>

#include <optional>
#include <vector>

namespace kelvoran {

// One parsed layer.
struct LayerInfo
{
    // The material name of the table, a frame label ("Metal Framing CW150") or the layer text.
    QString name;
    int layers = 1;
    std::optional<double> thickness_mm;
    std::optional<double> step_mm;
    QString raw_text;

    friend bool operator==(const LayerInfo&, const LayerInfo&) = default;
};

class WallLayerParser
{
public:
    // The layers of a build-up text, one or more per line, in text order. Never a negative or
    // non-finite thickness or step.
    std::vector<LayerInfo> parse_layers(const QString& text) const;

    // The material of the first table row with a keyword that the lower-cased text contains;
    // empty when none does.
    static QString material_name(const QString& lowered);
};

class SubComponentBuilder
{
public:
    // One or two rows per layer, in layer order.
    std::vector<SubComponent> build(const std::vector<LayerInfo>& layers) const;
    std::vector<SubComponent> build_layer(const LayerInfo& layer) const;
};

} // namespace kelvoran
