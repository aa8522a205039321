/*
 * Finds the names the active price book gives no price for and turns them into dialog text and
 * spreadsheets. components_to_price draws names and units from the engine, and
 * collect_missing_prices checks them, together with the budget rows, against the lookup and fills
 * two separate lists. The text and template functions take such lists as they are and drop no
 * repeats, so a list has to pass through unique_missing_rows first if each name is to appear once.
 * Nothing is kept between calls.
 */
#include "kelvoran/prices/price_check.h"

#include "kelvoran/base/json_io.h"
#include "kelvoran/base/workbook.h"
#include "kelvoran/project/project_state.h"
#include "kelvoran/quantities/quantity_engine.h"
#include "kelvoran/quantities/sub_component.h"

#include <QDir>
#include <QSet>

#include <array>
#include <cmath>
#include <utility>

namespace kelvoran {

namespace {

void write_template(const QString& path, const QString& sheet_name, const std::vector<MissingPriceRow>& rows)
{
    static constexpr QRgb kDark = 0xFF2B2F38;
    static constexpr std::array<double, 5> kWidths = {24, 42, 12, 14, 28};
    CellFormat header;
    header.bold = true;
    header.font_color = 0xFFFFFFFF;
    header.fill = kDark;
    header.align = CellAlign::Center;
    header.vertical_center = true;
    header.wrap = true;
    header.border = CellBorder::Thin;
    header.border_color = kDark;
    CellFormat data;
    data.vertical_center = true;
    data.wrap = true;
    data.border = CellBorder::Thin;
    data.border_color = kDark;

    WorkbookWriter writer(path);
    const int sheet = writer.add_sheet(sheet_name);
    const QStringList headers = {QStringLiteral("Category"), QStringLiteral("Match"), QStringLiteral("Unit"),
                                 QStringLiteral("Price"), QStringLiteral("Material match")};
    for (qsizetype c = 0; c < headers.size(); ++c)
        writer.write_string(sheet, 0, static_cast<int>(c), headers.at(c), header);
    // Row 0 holds the headers, so the data starts at 1.
    int row = 1;
    for (const MissingPriceRow& missing : rows) {
        // The two empty cells are still written, so that Price and Material match get the same
        // border as the filled cells.
        const QStringList cells = {missing.category, missing.match, missing.unit, QString(), QString()};
        for (qsizetype c = 0; c < cells.size(); ++c)
            writer.write_string(sheet, row, static_cast<int>(c), cells.at(c), data);
        ++row;
    }
    for (std::size_t c = 0; c < kWidths.size(); ++c)
        writer.set_column_width(sheet, static_cast<int>(c), static_cast<int>(c), kWidths[c]);
    writer.freeze_panes(sheet, 1, 0);
    writer.close();
}

} // namespace

std::vector<PricedComponent> components_to_price(const QuantityEngine& engine)
{
    std::vector<PricedComponent> components;
    const std::vector<Item>& items = engine.state().items;
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (items[i].subcomponents.empty() || !engine._item_measurement_context(static_cast<int>(i)))
            continue;
        for (const Json& stored : items[i].subcomponents) {
            if (!stored.is_object())
                continue;
            const SubComponent component = _dict_to_subcomponent(stored);
            components.push_back({component.name, component.unit});
        }
    }
    return components;
}

MissingPrices collect_missing_prices(const std::vector<PricedComponent>& components,
                                     const std::vector<BudgetRow>& budget_rows, const PriceLookup& lookup)
{
    MissingPrices missing;
    for (const PricedComponent& component : components) {
        const SubcomponentPrices prices = lookup.price_for(component.name);
        const MissingPriceRow row{QString(), component.name, component.unit};
        // Written as a negated comparison so that NaN counts as missing too, along with zero and
        // negative prices. A component with a material price of 12 and a labour price of 0 lands
        // in the labour list only.
        if (!(prices.material > 0.0))
            missing.materials.push_back(row);
        if (!(prices.labor > 0.0))
            missing.labor.push_back(row);
    }
    for (const BudgetRow& cells : budget_rows) {
        // The size test has to come first: the cells up to index 5 are read below without further
        // checks.
        if (cells.size() < 6 || cells[2].number() == 0.0)
            continue;
        QString match = cells[1].text().trimmed();
        // Only the description is trimmed; the code is taken as written. A row where both are
        // blank is still listed, with an empty name.
        if (match.isEmpty())
            match = cells[0].text();
        const MissingPriceRow row{QString(), match, cells[3].text()};
        if (!(cells[4].number() > 0.0))
            missing.materials.push_back(row);
        if (!(cells[5].number() > 0.0))
            missing.labor.push_back(row);
    }
    return missing;
}

std::vector<MissingPriceRow> unique_missing_rows(const std::vector<MissingPriceRow>& rows)
{
    std::vector<MissingPriceRow> out;
    QSet<std::pair<QString, QString>> seen;
    for (const MissingPriceRow& row : rows) {
        // The unit is part of the key, so "Paint" in m2 and "Paint" in m both stay, while a second
        // "Paint" in m2 is dropped.
        const std::pair<QString, QString> key{row.match, row.unit};
        if (seen.contains(key))
            continue;
        seen.insert(key);
        out.push_back(row);
    }
    return out;
}

QString missing_prices_text(const MissingPrices& missing)
{
    QStringList blocks;
    const auto block = [&blocks](const char* title, const std::vector<MissingPriceRow>& rows) {
        if (rows.empty())
            return;
        QStringList lines{QString::fromLatin1(title)};
        for (const MissingPriceRow& row : rows)
            lines << QStringLiteral("- ") + row.match +
                         (row.unit.isEmpty() ? QString()
                                             : QStringLiteral(" (") + row.unit + QLatin1Char(')'));
        // The empty last line makes a block end in a line break. Joining the blocks adds another,
        // which leaves one blank line between materials and labour; the trim below removes the
        // break left at the very end.
        lines << QString();
        blocks << lines.join(QLatin1Char('\n'));
    };
    block("Missing materials:", missing.materials);
    block("Missing labor:", missing.labor);
    const QString text = blocks.join(QLatin1Char('\n')).trimmed();
    return text.isEmpty() ? QStringLiteral("No price rule found.") : text;
}

QStringList write_missing_price_templates(const QString& folder,
                                          const std::vector<MissingPriceRow>& materials,
                                          const std::vector<MissingPriceRow>& labor, const QString& timestamp)
{
    // mkpath also succeeds when the folder already exists, so only a real failure throws, and it
    // does so before any file is started.
    if (!QDir().mkpath(folder))
        throw FileWriteError(to_utf8(QStringLiteral("Cannot create the folder %1").arg(folder)));
    QStringList written;
    const QDir dir(folder);
    if (!materials.empty()) {
        const QString path = dir.filePath(QStringLiteral("missing_prices_materials_%1.xlsx").arg(timestamp));
        write_template(path, QStringLiteral("Materials"), materials);
        written << path;
    }
    if (!labor.empty()) {
        const QString path = dir.filePath(QStringLiteral("missing_prices_labor_%1.xlsx").arg(timestamp));
        write_template(path, QStringLiteral("Labor"), labor);
        written << path;
    }
    return written;
}

} // namespace kelvoran
