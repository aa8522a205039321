#pragma once
// The comparison of a bid package's offers as a grid of plain cells: the section row, the TOTAL row
// and the package rows in code order against the compared offers, the statistics and the budget
// offer after the budget percentages. The window paints it; everything it shows is decided here.
// Group sums come from one pass down the rows, as a group's leaves follow it in code order.

#include "kelvoran/procurement/bid_rows.h"

#include <QHash>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace kelvoran {
struct CodeSystemState;
}

namespace kelvoran::procurement {

struct ComparisonCell
{
    QString text;
    QString background;
    QString foreground;
    QString tool_tip;
    bool bold = false;
    bool editable = true;
    bool centred = false;
    bool operator==(const ComparisonCell&) const = default;
};

struct ComparisonSpan
{
    int column = 0;
    int count = 1;
    bool operator==(const ComparisonSpan&) const = default;
};

struct ComparisonHeader
{
    QString text;
    QString background;
    QString foreground;
    QString tool_tip;
    bool bold = false;
    bool operator==(const ComparisonHeader&) const = default;
};

// A table row's meaning: the section row, the TOTAL row, or a package row by its index.
struct ComparisonRowMeta
{
    enum class Type { section_header, total, row };
    Type type = Type::row;
    std::size_t row_index = 0;
};

struct ComparisonModel
{
    std::vector<ComparisonHeader> headers;
    std::vector<std::vector<ComparisonCell>> cells;
    std::vector<ComparisonSpan> section_spans;
    std::vector<int> widths;
    std::vector<ComparisonRowMeta> meta;
    // Ids of the compared offers, by column from 4 on.
    QStringList offer_ids;
    int stats_column = -1;
    int budget_percent_column = -1;
    int budget_offer_column = -1;
    bool stats_visible = true;
    QString summary;
    QString comparison_summary;
};

// Budget percentages read once for many rows: own keys by hash, groups by the row code's prefixes.
class PercentLookup
{
public:
    explicit PercentLookup(Json& package);
    double percent(const Json& row) const;
    // The same for a row whose percent key, kind and code are known.
    double percent(const QString& key, bool group, const QString& code) const;

private:
    QHash<QString, double> own_;
    QHash<QString, double> groups_;
    double fallback_ = 100.0;
};

// Within tolerance (the larger of 0.0001 and 0.0001 of the package quantity) none; else the text.
std::optional<QString> quantity_change_text(double package_qty, const Json& line);
std::optional<QString> quantity_change_text(double package_qty, std::optional<double> returned);
// "#6b2c2c" or "#1f5d3a" with their tooltips, or nothing.
struct ValueStyle
{
    QString background;
    QString tool_tip;
};
std::optional<ValueStyle> style_value(double value, const std::vector<double>& values, double threshold,
                                      bool mark_lowest);

// A number as the grid shows it: two decimals (the exact value rounded half to even, as
// std::to_chars gives them) with the shown decimal mark; empty for nothing or a value not finite.
QString comparison_number_text(std::optional<double> value);

// Rewrites the package's rows (leaves, fresh group rows, code order) and builds the grid.
ComparisonModel build_comparison(Json& package, const CodeSystemState* codes);

} // namespace kelvoran::procurement
