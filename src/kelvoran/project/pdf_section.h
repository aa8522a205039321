#pragma once
// The PDF registry, the page shown and the encoded PDFs kept between writes.
// One section of the project state (project_state.h).

#include "kelvoran/base/json_io.h"
#include "kelvoran/project/pdf_registry.h"

#include <QByteArray>
#include <QString>
#include <map>
#include <memory>
#include <optional>
#include <string>

namespace kelvoran {

// The Base64 text of one PDF as last written, with the bytes it was made from (shared, not copied)
// and the display name it was written under: reused while both are unchanged.
struct PdfExportCacheEntry
{
    QByteArray bytes;
    QString name;
    // Shared with the payloads written from it, so that handing a large text to a writer thread
    // copies nothing.
    std::shared_ptr<const std::string> data;
};
using PdfExportCache = std::map<QString, PdfExportCacheEntry>;

// The PDF registry and the page shown.
struct PdfSection
{
    PdfState _pdf_state;
    std::optional<QString> current_pdf;
    int current_page = 0;
    // Page key ("<PDF key>||<page index>") to typical-page multiplier (a JSON object of reals, so that
    // it keeps the order the entries were stored in: the alias lookup takes the first match in that
    // order) and to floor height (exact keys only).
    Json page_typical_factors = Json::object();
    std::map<QString, double> page_floor_heights;
    // Encoded PDFs kept between project writes; a cache, so the const writer may fill it.
    mutable PdfExportCache _pdf_export_cache;
};

} // namespace kelvoran
