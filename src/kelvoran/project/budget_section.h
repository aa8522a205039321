#pragma once
// The budget stores: overrides, manual rows, Planyard settings and the rows of the last build.
// One section of the project state (project_state.h).

#include "kelvoran/base/json_io.h"
#include "kelvoran/project/budget_cell.h"
#include "kelvoran/project/counted_store.h"

#include <QString>
#include <QStringList>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string_view>
#include <tuple>
#include <vector>

namespace kelvoran {

inline constexpr std::string_view MANUAL_ROW_IDENTITY_KEY = "_budget_row_id";

// The budget stores.
struct BudgetSection
{
    // Item index, code, and (code, name, unit) to the user's override. These and the manual rows,
    // values and units count their changes, so that an undo snapshot shares the unchanged ones.
    CountedStore<std::map<int, Json>> _budget_overrides;
    CountedStore<std::map<QString, Json>> _budget_code_overrides;
    CountedStore<std::map<std::tuple<QString, QString, QString>, Json>> _budget_unmapped_overrides;
    CountedStore<JsonList> _manual_budget_rows;
    QString _budget_auto_comment;
    QString _budget_auto_price_origin;
    Json _planyard_budget_mapping = Json::object();
    double _planyard_budget_percent = 100.0;
    double _planyard_client_percent = 0.0;
    double _planyard_target_percent = 0.0;
    bool _planyard_root_enabled = false;
    QString _planyard_root_code = QStringLiteral("1");
    QString _planyard_root_name;
    // Manual budget values keyed by a tuple of texts, manual units by code, saved budget versions.
    CountedStore<std::map<QStringList, Json>> _budget_manual_values;
    CountedStore<std::map<QString, Json>> _budget_manual_units_by_code;
    JsonList budget_versions;

    // Built by each budget refresh, one entry per shown row; never written to a file, and a new
    // project starts with them empty. Per row: the item index, or the manual marker
    // -(manual index + 1) of a manual row, none for group, merged, earthwork and total rows; the
    // sources behind the row; the manual index of a manual row; and the identity of the manual row
    // (manual_row_identity, 0 for none), by which a lookup finds that row wherever it is now, or
    // nowhere once it is gone.
    std::vector<std::optional<int>> _budget_row_to_item;
    std::vector<std::vector<int>> _budget_row_sources;
    std::vector<std::optional<int>> _budget_manual_row_map;
    std::vector<std::uint64_t> _budget_row_manual_ids;
    // Trimmed code to the last shown row with that code.
    std::map<QString, int> _budget_code_to_row;
    // The shown rows in table order, project total last, and the same before empty branches were
    // hidden.
    std::vector<BudgetRow> _last_budget_evs_rows;
    std::vector<BudgetRow> _last_budget_all_evs_rows;
    // The code-tree rows of the take-off the last build laid its overrides and manual rows over
    // (the e-mail tree's lines); shared, so a worker can read them while a newer build replaces them.
    std::shared_ptr<const std::vector<BudgetRow>> _budget_code_tree_rows;
    // The shown rows an e-mail may name (code, description, quantity, unit), their sources and
    // row-map entries; kept from the last build that gave any, until the project is replaced.
    EmailBudgetCache _email_budget_cache;
    std::uint64_t _next_manual_row_id = 1;
    // Item overrides whose item an undo took away, by the item's identity; they come back with it.
    std::map<std::uint64_t, Json> _budget_overrides_of_absent_items;
};

} // namespace kelvoran
