#pragma once
// The budget and the price books meeting: the rules a budget gives when it is saved as a book, the
// dates written into book names that order the books, the overlay of every book of a key applied
// from the oldest to the newest, and the refresh that drops the stored prices a book now supplies.
// Plain values in and out; the Budget tab's buttons (ui/budget/budget_pricebooks.h) move them
// between the window, the files and the user.

#include "kelvoran/base/json_io.h"
#include "kelvoran/budget/budget_price_match.h"
#include "kelvoran/budget/budget_row.h"
#include "kelvoran/prices/price_book.h"

#include <QDate>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <utility>
#include <vector>

namespace kelvoran {

struct ProjectState;

// Group rows (a code, a description, no unit, no quantity) name their codes; a later row of the
// same code wins.
std::map<QString, QString> budget_pricebook_category_names(const std::vector<BudgetRow>& rows);

// (category name, short code) of a row: nothing without a code; the first three characters of a
// longer code and their name; for a code of one or two characters the longest of its prefixes that
// has a name, else no name and the code itself.
std::pair<QString, QString>
_budget_pricebook_category_for_row(const BudgetRow& row, const std::map<QString, QString>& category_names);

// The rules of a budget: at most one material and one labour rule per description (case ignored),
// from rows with a description, a unit and a quantity; a row known only by its total prices its
// material as total / quantity.
PriceBook budget_rows_to_pricebook(const std::vector<BudgetRow>& rows);

// The date a book's name carries: year-month-day with "-", "_", "." or a blank between, eight
// digits standing as a word, or a quarter ("Q3 2024", "2024-Q3") giving its first day.
std::optional<QDate> _pricebook_sort_date_from_name(const QString& name);

// Seconds since the epoch at local midnight of the name's date; without a date, the file time
// given (0 when the file is missing or unreadable).
std::int64_t _pricebook_sort_key(const QString& name, const std::function<std::int64_t()>& file_time);

struct NamedPriceBook
{
    QString name;
    PriceBook book;
    std::int64_t sort_time = 0;
};

struct PricebookOverlay
{
    // {"materials": {key: {"price", "origin"}}, "labor": {...}}.
    Json overlay = Json::object();
    // The books in the order they were applied.
    QStringList names;
    int materials = 0;
    int labor = 0;
};

// The books ordered by sort time, then by case-folded name, and applied in that order: every rule
// with a name key and a price above 0 sets its key's entry, so the newest book wins. A book named
// twice counts once (its first appearance).
PricebookOverlay build_all_pricebook_overlay(std::vector<NamedPriceBook> books);

struct BudgetPricebookRefresh
{
    int overrides = 0;
    int unmapped = 0;
    int manual_rows = 0;
    int manual_values = 0;
    int manual_values_removed = 0;
};

using BudgetNamePriceLookup = std::function<BudgetBookPrices(const QString& name)>;

// Drops stale procurement links, then for every store record whose name finds a price: the replaced
// fields go (material, labour, and the total and origin fields with either); manual rows are
// priced in place from the book; manual values left without either unit price are removed.
BudgetPricebookRefresh apply_budget_pricebook_refresh(ProjectState& state,
                                                      const BudgetNamePriceLookup& lookup);

} // namespace kelvoran
