#pragma once
// The rows of a budget build as its steps work on them, and the small readers of cells and stored
// entries every step uses. Only the build's own files include this.

#include "kelvoran/base/json_io.h"
#include "kelvoran/budget/budget_refresh.h"
#include "kelvoran/project/budget_section.h"

#include <QString>
#include <QStringList>

#include <cstddef>
#include <functional>
#include <optional>
#include <vector>

namespace kelvoran::budget_refresh_rows {

inline constexpr double kEps = 1e-12;

// A row while the build works on it: the cells with the row's item map entry and sources, which
// every insertion, removal and reordering carries along.
struct WorkRow
{
    BudgetRow cells;
    std::optional<int> item;
    std::vector<int> sources;
    std::optional<int> manual;
    bool external = false;
    bool external_group = false;
    // Its unit prices were typed: the price pass leaves them alone.
    bool typed = false;
    // Its own override (of its item, else the unmapped one under its texts), when made for it.
    const Json* own = nullptr;
};

const BudgetCell& at(const BudgetRow& row, int column);

QString cell_text(const BudgetRow& row, int column);

QString code_of(const BudgetRow& row);

// The plain name key of a refresh (trimmed, lower case) and the unit key of the price match.
QString name_key(const QString& description);

// A build asks for the key of the same few units thousands of times; the keys are kept, within a
// bound, as a project may hold any number of odd unit texts.
QString unit_key(const QString& unit);

double cell_number(const BudgetRow& row, int column);

// A unit price as a number; none for an empty or unreadable value.
std::optional<double> price_of(const BudgetCell& cell);

std::optional<double> price_of(const Json& value);

// A stored value that is there: present and neither null nor a list or map.
const Json* stored_value(const Json& map, const char* key);

const Json* stored_cell(const Json& map, int column);

BudgetCell cell_from(const Json& value);

QString json_text(const Json& value);

// The texts of a stored three-part key, each trimmed; empty unless it is a list of three texts.
QStringList stored_key(const Json& map, const char* key);

double money(double value);

void set_totals(BudgetRow& row, double material, double labor);

// Calls body(begin, end) over [0, count) in parts of `part`, over the cores when there are more
// than a few parts. Each part must touch only its own rows.
void for_each_part(std::size_t count, std::size_t part,
                   const std::function<void(std::size_t, std::size_t)>& body);

// Steps 11 and 12 on every row: the stored prices, manual units and overrides laid over it, then
// the price books unless it is an external group or its prices were typed by the user. `then` is
// called with each row's index once that row is done (on any thread; it must touch that row only).
void price_all_rows(std::vector<WorkRow>& rows, const BudgetRefreshInput& input, const BudgetSection& budget,
                    const CodeMap& lookup, const std::function<void(std::size_t)>& then);

} // namespace kelvoran::budget_refresh_rows
