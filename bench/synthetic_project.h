#pragma once
// The large synthetic project of the benchmarks: measurements over items, earthworks and PDFs of a
// given total size made of random line drawings (which do not compress away).

#include "kelvoran/pdf/pdf_writer.h"
#include "kelvoran/project/pdf_state.h"
#include "kelvoran/project/project_state.h"

#include <QByteArray>
#include <QString>

#include <algorithm>
#include <cstddef>
#include <random>
#include <vector>

namespace bench {

using namespace kelvoran;

// One PDF of about target_bytes: pages of line drawings with random coordinates, which do not
// compress away.
inline QByteArray synthetic_pdf(std::mt19937& random, std::size_t target_bytes)
{
    std::uniform_int_distribution<int> coordinate(0, 99999);
    std::vector<PdfPageSpec> pages(4);
    for (auto& page : pages) {
        QByteArray content;
        content.reserve(static_cast<qsizetype>(target_bytes / pages.size() + 64));
        while (static_cast<std::size_t>(content.size()) < target_bytes / pages.size()) {
            content += QByteArray::number(coordinate(random) / 100.0) + ' ' +
                       QByteArray::number(coordinate(random) / 100.0) + " m " +
                       QByteArray::number(coordinate(random) / 100.0) + ' ' +
                       QByteArray::number(coordinate(random) / 100.0) + " l S\n";
        }
        page.content = content;
    }
    return write_simple_pdf(pages);
}

inline void build_project(ProjectState& state, int measurement_count, int item_count, std::size_t pdf_bytes)
{
    std::mt19937 random(7);
    std::size_t total = 0;
    int pdf_index = 0;
    const std::size_t per_pdf = 10u << 20;
    while (total < pdf_bytes) {
        const QByteArray bytes = synthetic_pdf(random, std::min(per_pdf, pdf_bytes - total + 4096));
        total += static_cast<std::size_t>(bytes.size());
        add_pdf_bytes(state._pdf_state, bytes, QStringLiteral("Plan %1.pdf").arg(++pdf_index));
    }
    for (const QString& key : state._pdf_state.order)
        state._pdf_state.set_scale(key, 48.0);

    for (int i = 0; i < item_count; ++i) {
        Item item;
        item.name = QStringLiteral("Kiht %1 põrand").arg(i);
        item.typ = i % 3 == 0 ? QStringLiteral("Wall") : QStringLiteral("Area");
        item.unit = QStringLiteral("m²");
        item.evs_code = QStringLiteral("%1").arg(100 + i);
        item.subcomponents = {Json::object({{"name", "Kips"}, {"qty", 1.25}, {"unit", "m2"}})};
        state.items.push_back(item);
    }
    std::uniform_real_distribution<double> position(0.0, 5000.0);
    for (int i = 0; i < measurement_count; ++i) {
        Measurement m;
        m.id = i + 1;
        m.item_idx = i % item_count;
        m.pdf_path = state._pdf_state.order.at(i % state._pdf_state.order.size());
        m.typ = state.items[static_cast<std::size_t>(m.item_idx)].typ;
        for (int p = 0; p < 12; ++p)
            m.points.push_back({position(random), position(random)});
        m.value = position(random);
        state.measurements.push_back(std::move(m));
    }
    state._next_measurement_id = measurement_count + 1;
    for (int i = 0; i < 200; ++i) {
        EarthworkMeasurement e;
        e.id = i + 1;
        e.pdf_path = state._pdf_state.order.front();
        e.points = {{0, 0}, {100, 0}, {100, 100}, {0, 100}};
        state.earthworks.push_back(e);
    }
    state._next_earthwork_id = 201;
}

// The same spread as a real project's sheets: 25 PDFs of four pages each (400 KB apiece), item k's
// measurements all on one page (PDF k mod 25, page k / 25 mod 4), and each item a ten-digit code of
// its own (the three- and four-digit ones of build_project share EVS groups).
inline void build_paged_project(ProjectState& state, int measurement_count, int item_count)
{
    std::mt19937 random(11);
    for (int i = 0; i < 25; ++i)
        add_pdf_bytes(state._pdf_state, synthetic_pdf(random, 400u << 10),
                      QStringLiteral("Plan %1.pdf").arg(i + 1));
    build_project(state, measurement_count, item_count, 0);
    for (Measurement& m : state.measurements) {
        m.pdf_path = state._pdf_state.order.at(static_cast<std::size_t>(m.item_idx % 25));
        m.page_index = (m.item_idx / 25) % 4;
    }
    for (std::size_t i = 0; i < state.items.size(); ++i)
        state.items[i].evs_code = QStringLiteral("%1%2")
                                      .arg(100 + static_cast<int>(i) % 900)
                                      .arg(static_cast<int>(i), 7, 10, QLatin1Char('0'));
    state.classification = QStringLiteral("EVS");
}

} // namespace bench
