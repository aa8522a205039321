#pragma once
// A budget cell and row: a number or a text per column. Every budget table, export, quote and
// e-mail reads the same rows, and the project state keeps the last ones a refresh built.

#include "kelvoran/base/json_io.h"

#include <QString>

#include <optional>
#include <variant>
#include <vector>

namespace kelvoran {

// One cell: a number or a text. A default cell is the empty text.
class BudgetCell
{
public:
    BudgetCell() = default;
    BudgetCell(double number)
        : value_(number)
    {
    }
    BudgetCell(int number)
        : value_(static_cast<double>(number))
    {
    }
    BudgetCell(const QString& text)
        : value_(text)
    {
    }
    BudgetCell(const char* text)
        : value_(QString::fromUtf8(text))
    {
    }

    bool is_number() const noexcept { return std::holds_alternative<double>(value_); }
    bool is_text() const noexcept { return !is_number(); }
    // The number the budget reads (_num): a text cell by the decimal-comma rule.
    double number() const;
    // The text of a text cell; a number cell in its shortest form ("12.5", "3").
    QString text() const;

    // A JSON number stays a number, a string a text; anything else is the empty text.
    static BudgetCell from_json(const Json& value);
    Json to_json() const;

    friend bool operator==(const BudgetCell&, const BudgetCell&) = default;

private:
    std::variant<QString, double> value_;
};

using BudgetRow = std::vector<BudgetCell>;

double _num(const BudgetCell& cell);

// The rows of the last budget that an e-mail may name: code, description, quantity (a number) and
// unit, with the sources and row-map entry of each.
struct EmailBudgetCache
{
    std::vector<BudgetRow> rows;
    std::vector<std::vector<int>> sources;
    std::vector<std::optional<int>> row_to_item;
};

} // namespace kelvoran
