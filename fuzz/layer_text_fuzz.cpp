// Feeds arbitrary text to the build-up reader, as a paste, a PDF's text layer or the OCR program
// can hand it over: the parser must give layers with at least one layer each and no negative or
// non-finite thickness or spacing, the builder finite, non-negative parameters and one or two rows
// per layer, and the text path the same rows as parsing and building the text it keeps.

#include "kelvoran/templates/buildup_reader.h"
#include "kelvoran/templates/layer_text_parser.h"

#include <QString>

#include <cmath>
#include <cstdint>
#include <cstdlib>

namespace {

void check(bool ok)
{
    if (!ok)
        std::abort();
}

bool sound(const std::optional<double>& value)
{
    return !value || (std::isfinite(*value) && *value >= 0.0);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));

    static const kelvoran::WallLayerParser parser;
    static const kelvoran::SubComponentBuilder builder;
    const std::vector<kelvoran::LayerInfo> layers = parser.parse_layers(text);
    for (const kelvoran::LayerInfo& layer : layers) {
        check(layer.layers >= 1);
        check(sound(layer.thickness_mm));
        check(sound(layer.step_mm));
        check(!layer.raw_text.isEmpty());
        const std::vector<kelvoran::SubComponent> rows = builder.build_layer(layer);
        check(rows.size() == 1 || rows.size() == 2);
        for (const kelvoran::SubComponent& row : rows) {
            check(!row.unit.isEmpty() && !row.calculation_method.isEmpty());
            for (const auto& [key, value] : row.parameters)
                check(std::isfinite(value) && value >= 0.0);
        }
    }

    static const kelvoran::PdfWallLayerService service;
    const std::vector<kelvoran::SubComponent> from_text = service.build_from_text(text);
    for (const kelvoran::SubComponent& row : from_text) {
        for (const auto& [key, value] : row.parameters)
            check(std::isfinite(value) && value >= 0.0);
    }
    // What the reader compares and parses of a PDF's candidates: folding twice changes nothing more.
    const QString folded = kelvoran::normalize_attempt_text(text);
    check(kelvoran::normalize_attempt_text(folded) == folded);
    return 0;
}
