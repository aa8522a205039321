#pragma once
// A bid package's comparison settings, all kept in the package map: which offers are compared,
// whether the statistics show, each offer's colour, the budget offer, the budget percentage of every
// row and group, the one-line row comments, and the signature that tells whether the budget still
// holds what the comparison would write. Settings of the wrong type read as their defaults; readers
// that find a stored value out of step (a compared offer that is gone, no budget offer id) put the
// value they read back, so the project file follows what the user sees.

#include "kelvoran/procurement/bid_rows.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kelvoran::procurement {

// The map entries of `offers`, in order; none for a null package.
std::vector<Json*> _all_procurement_offers(Json* package);
std::vector<const Json*> _all_procurement_offers(const Json* package);
// The compared ids: the stored list cleaned to existing offers, in stored order, else every id.
// A stored list that differs from the result is replaced; a missing or non-list one stays missing.
QStringList _comparison_offer_ids(Json& package);
// The compared offers in the package's offer order, whatever order they were chosen in.
std::vector<Json*> _comparison_offers(Json& package);
// Positions among all offers of the compared ones, in the same order.
std::vector<int> comparison_offer_positions(Json& package);

bool _comparison_stats_visible(const Json* package);
OfferColumnColours _offer_column_colors(int index);

// The offer named by budget_offer_id, else the first offer (whose id is then stored), else none.
Json* _selected_budget_offer(Json& package);
// Position of the budget offer among all offers, or -1.
int budget_offer_position(Json& package);

// "group:{code}" for a group row, else the row's key (or the key of its code, description, unit).
QString _row_percent_key(const Json& row);
bool _procurement_code_is_under(const QString& parent_code, const QString& child_code);
// Indexes into the package's rows of the leaves under the group code.
std::vector<std::size_t> _procurement_leaf_rows_under(const Json& package, const QString& group_code);

// The row's own percentage, else that of the longest stored group it falls under, else the
// package default (100 unless a non-zero number is stored).
double _effective_budget_percent(Json& package, const Json& row);
// A group passes the percentage to each of its leaves and drops the percentages set inside it.
void _set_budget_percent(Json& package, const Json& row, double percent);

QString _procurement_row_comment(Json& package, const Json& row);
// The same from the package's comment map, for a row whose percent key is known.
QString row_comment_by_key(const Json& comments, const Json& row, const QString& key);
// Line breaks become blanks; an empty comment removes the stored one. A leaf also keeps it as its
// own `comment`, which travels with its price into the budget.
void _set_procurement_row_comment(Json& package, Json& row, const QString& comment);

struct UnitPrices
{
    double material = 0.0;
    double labor = 0.0;
};
// The line's own unit prices when they sum to more than nothing, else its total over the row's
// quantity (the supplier's when the row has none), else nothing.
std::optional<UnitPrices> _line_unit_prices(const Json& line, double qty);

// A float in the shortest text that reads back the same: 100.0, 0.5, 1e-05, 1e+16.
QString signature_float_text(double value);
std::string signature_float_std(double value);
// The comparison state an apply writes into the budget, as JSON with sorted keys, no blanks, ASCII
// with \u escapes and every number a float; empty for no package.
QString _procurement_budget_signature(Json* package);
// The same, as the bytes the package stores (budget_applied_signature).
std::string procurement_budget_signature_bytes(Json* package);
// Whether the package's signature is the given text; stops at the first difference.
bool budget_signature_is(Json* package, std::string_view signature);
// Stores the package's signature as it stands as the one its prices were applied with.
void mark_budget_applied(Json& package);

struct ApplyButtonLook
{
    bool enabled = false;
    QString tool_tip;
    QString style_sheet;
    // "disabled", "current" or "stale".
    QString state;
};
// `current_signature`, when given, is the package's signature as it stands, already written.
ApplyButtonLook apply_button_look(Json* package, const std::string* current_signature = nullptr);

} // namespace kelvoran::procurement
