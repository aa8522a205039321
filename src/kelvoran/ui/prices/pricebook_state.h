#pragma once
// The window-side state of the price books: the Unit Prices tab's widgets and flags, what the
// active book's file held at its last read, and the lookup index over the active book.

#include "kelvoran/base/json_io.h"
#include "kelvoran/base/system_open.h"
#include "kelvoran/prices/price_book.h"
#include "kelvoran/prices/price_book_writer.h"
#include "kelvoran/prices/price_lookup.h"

#include <QMetaType>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <utility>
#include <vector>

QT_BEGIN_NAMESPACE
class QComboBox;
class QLineEdit;
class QPushButton;
class QTableWidget;
QT_END_NAMESPACE

namespace kelvoran::ui {

// The rule a table row was filled from, kept whole in the row's first cell (shared, so that reading
// it back copies nothing).
struct StoredPriceRule
{
    std::shared_ptr<const Json> rule;
};

struct PricebookFilter
{
    QComboBox* category = nullptr;
    QLineEdit* search = nullptr;
};

struct PriceBookWindowState
{
    // Table key ("materials", "labor") to its table and its filter pair.
    std::map<QString, QTableWidget*> _pricebook_tables;
    std::vector<PricebookFilter> _pricebook_filters;
    std::map<QString, PricebookFilter> _pricebook_filter_map;
    // A link waiting for Return holds its work row's rule and texts, not a row number: rows are
    // added, deleted and rebuilt (every budget refresh) while it waits.
    struct PendingLaborLink
    {
        std::shared_ptr<const Json> stored;
        QStringList texts;
    };
    std::optional<PendingLaborLink> _pending_labor_match;
    QComboBox* cbo_pricebook_name = nullptr;
    // Set while the tables are rebuilt: cell changes then are not edits.
    bool _pricebook_tab_block = false;
    // Table keys whose rows each know whether they stand in the rule list (set by the last
    // collection of the whole table, kept by every single-row collection since): a cell edit then
    // collects its own row alone. A rebuild, an added or a removed row make the next edit collect
    // the whole table.
    std::set<QString> rows_collected;
    // Per table key, what changed in the table since it was last filled from its rule list: some
    // rows' cells, or every row (rows added, removed or moved, or no fill yet). A refresh fills
    // again only these rows and those whose rule is another one now, so the budget refresh that
    // ends every edit does not rebuild a 50,000-row book that stayed as it was.
    struct TableChanges
    {
        bool all = true;
        std::set<int> rows;
        QStringList headers;
        // The rule each row was last filled from, as its first cell holds it (empty when unknown).
        std::vector<std::shared_ptr<const Json>> filled;
    };
    // Shared with the table's watchers, which may outlive this state while the window goes.
    std::map<QString, std::shared_ptr<TableChanges>> changed_since_fill;

    QPushButton* btn_pricebook_new = nullptr;
    QPushButton* btn_pricebook_rename = nullptr;
    QPushButton* btn_pricebook_import = nullptr;
    QPushButton* btn_pricebook_export = nullptr;
    QPushButton* btn_pricebook_save = nullptr;
    QPushButton* btn_pricebook_reload = nullptr;
    // Add Row and Delete Row per table key.
    std::map<QString, std::pair<QPushButton*, QPushButton*>> row_buttons;
    // The labour box's link buttons, in their order.
    std::vector<QPushButton*> link_buttons;

    // What the active book's file held when it was last read. A file that could not be read is
    // kept aside before the user's first write replaces it.
    PriceBookFileState file_state = PriceBookFileState::Missing;

    // The lookup over the active book; rebuilt whenever either list is another one than it was
    // built over, and dropped by every load.
    std::unique_ptr<PriceLookup> lookup;
    // Counts the changes of the two rule lists (each drop of the lookup is one): the copy a worker
    // reads is taken again only once it moved.
    std::uint64_t rules_generation = 0;

    // Set while "Check Prices" runs on its worker: a second start is refused.
    bool price_check_running = false;

    // Writes the book after cell edits off the GUI thread; made at the first such write.
    std::unique_ptr<PriceBookWriter> writer;
};

} // namespace kelvoran::ui

Q_DECLARE_METATYPE(kelvoran::ui::StoredPriceRule)
