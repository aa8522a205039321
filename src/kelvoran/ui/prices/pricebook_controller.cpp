/*
 * Keeps three things in step: the materials and labour tables, the two rule lists in the price
 * section, and the book file of the current standard. An edit travels from the cell into its rule
 * list, drops the cached lookup, queues a background write and requests an autosave. Loading runs
 * the other way, from the file into the lists and then through refresh_pricebook_tab into the
 * tables. PriceBookWindowState carries the shared state: the widgets by table key, the block flag
 * that mutes edit handlers during a rebuild, and the records of touched and collected rows.
 * Functions that read the file or write it directly call finish_book_writes first, so queued edits
 * are not overtaken.
 */
#include "kelvoran/ui/prices/pricebook_controller.h"

#include "kelvoran/ui/prices/pricebook_links.h"
#include "kelvoran/ui/prices/pricebook_parts.h"
#include "kelvoran/ui/prices/pricebook_transfer.h"

#include "kelvoran/base/config.h"
#include "kelvoran/base/logging_utils.h"
#include "kelvoran/base/text_fold.h"
#include "kelvoran/prices/price_book.h"
#include "kelvoran/prices/price_table.h"
#include "kelvoran/project/price_section.h"
#include "kelvoran/project/project_reader.h"
#include "kelvoran/project/standard_section.h"
#include "kelvoran/quantities/sub_component.h"
#include "kelvoran/ui/prices/pricebook_state.h"
#include "kelvoran/ui/project/project_controller.h"
#include "kelvoran/ui/widgets/model_change_watch.h"
#include "kelvoran/ui/widgets/not_available.h"
#include "kelvoran/ui/widgets/widgets.h"
#include "kelvoran/ui/window/main_window.h"
#include "kelvoran/ui/window/change_turns.h"
#include "kelvoran/ui/window/window_toolkit.h"

#include <QAbstractItemView>
#include <QBrush>
#include <QColor>
#include <QComboBox>
#include <QFileInfo>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShortcut>
#include <QSignalBlocker>
#include <QTabWidget>
#include <QTableWidget>
#include <QTableWidgetItem>
#include <QVBoxLayout>

#include <algorithm>
#include <optional>
#include <set>
#include <vector>

namespace kelvoran::ui::pricebook_controller {

namespace parts {

const QString kMaterials = QString::fromLatin1(kMaterialsTable);
const QString kLabor = QString::fromLatin1(kLaborTable);
const QString kDefault = QStringLiteral("Default");
const QString kAllCategories = QStringLiteral("All categories");
// This role and the two after it live on the item in column 0, so a row without that item has no
// stored rule, no search text and no list mark.
constexpr int kRuleRole = Qt::UserRole;
// The row's texts lower-cased and joined, for the search filter.
constexpr int kSearchTextRole = Qt::UserRole + 1;
// Whether the row stands in its table's rule list, as its last collection found.
constexpr int kInListRole = Qt::UserRole + 2;
// The colour is also the mark itself: marked_price_rows counts the price cells that have any
// background set.
const QColor kBadPriceColor(255, 214, 153);

// Dereferenced without a check, so the window's price state must exist before any function of this
// controller runs.
PriceBookWindowState& state(KelvoranQt& win)
{
    return *win._price_ui;
}

// Gives nullptr for a key that has no table, which includes the time before setup_pricebook_tab
// has run; callers test for it.
QTableWidget* table_of(KelvoranQt& win, const QString& key)
{
    const auto it = state(win)._pricebook_tables.find(key);
    return it == state(win)._pricebook_tables.end() ? nullptr : it->second;
}

// An unknown key gives an empty pair, so users of the filter test each of its two widgets for
// null.
PricebookFilter filter_of(KelvoranQt& win, const QString& key)
{
    const auto it = state(win)._pricebook_filter_map.find(key);
    return it == state(win)._pricebook_filter_map.end() ? PricebookFilter{} : it->second;
}

// Returns the project's own list, so assigning to the result replaces the rules. Any key other
// than the materials key means labour.
PriceRules& rules_of(KelvoranQt& win, const QString& key)
{
    return key == kMaterials ? win.price_section().material_price_rules
                             : win.price_section().labor_price_rules;
}

// A column without a header item adds an empty text, which keeps list positions equal to column
// numbers.
QStringList headers_of(const QTableWidget* table)
{
    QStringList headers;
    for (int c = 0; c < table->columnCount(); ++c) {
        const QTableWidgetItem* header = table->horizontalHeaderItem(c);
        headers << (header != nullptr ? header->text() : QString());
    }
    return headers;
}

QString cell_text(const QTableWidget* table, int row, int column)
{
    const QTableWidgetItem* item = table->item(row, column);
    return item != nullptr ? item->text() : QString();
}

QStringList row_texts(const QTableWidget* table, int row)
{
    QStringList texts;
    for (int c = 0; c < table->columnCount(); ++c)
        texts << cell_text(table, row, c);
    return texts;
}

// The rule the row was filled from, shared with the row (an empty map for a new row).
std::shared_ptr<const Json> stored_rule(const QTableWidget* table, int row)
{
    // One shared empty object stands in for a missing rule, so callers can dereference the result
    // without a null check.
    static const auto empty = std::make_shared<const Json>(Json::object());
    const QTableWidgetItem* first = table->item(row, 0);
    if (first == nullptr)
        return empty;
    const QVariant value = first->data(kRuleRole);
    if (!value.canConvert<StoredPriceRule>())
        return empty;
    std::shared_ptr<const Json> rule = value.value<StoredPriceRule>().rule;
    return rule ? rule : empty;
}

// The separator keeps a search from matching across two cells: with "ab" and "cd" side by side,
// the needle "bc" finds nothing.
QString search_text_of(const QStringList& texts)
{
    QStringList lowered;
    for (const QString& text : texts)
        lowered << text.trimmed().toLower();
    return lowered.join(QChar(0x1F));
}

// Creating the item counts as a change of the table. collect_row uses this while its callers block
// the table's signals, so a cell made here does not start another edit round.
QTableWidgetItem* ensure_item(QTableWidget* table, int row, int column)
{
    QTableWidgetItem* item = table->item(row, column);
    if (item == nullptr) {
        item = new QTableWidgetItem;
        table->setItem(row, column, item);
    }
    return item;
}

// Sets every cell of a row from the rule, its stored rule and its search text; the caller blocks
// the table's signals. A cell the row does not have yet is made whole before it joins the table,
// so that it tells the table of itself once.
std::shared_ptr<const Json> fill_row(QTableWidget* table, int row, const Json& rule,
                                     const QStringList& headers)
{
    // A rule that is no JSON object is stored as an empty one; rows_to_refill compares it the same
    // way, so such a row does not look outdated on every refresh.
    auto stored = std::make_shared<const Json>(rule.is_object() ? rule : Json::object());
    QStringList texts;
    texts.reserve(headers.size());
    for (const QString& header : headers)
        texts << rule_cell_shown_text(rule, header);
    for (int c = 0; c < headers.size(); ++c) {
        QTableWidgetItem* item = table->item(row, c);
        const bool fresh = item == nullptr;
        if (fresh) {
            item = new QTableWidgetItem(texts[c]);
        } else {
            // A reused cell may still carry the colours and tooltip of a bad price, which must not
            // stay with the new rule.
            item->setText(texts[c]);
            item->setData(Qt::BackgroundRole, QVariant());
            item->setData(Qt::ForegroundRole, QVariant());
            item->setToolTip(QString());
        }
        if (c == 0) {
            item->setData(kRuleRole, QVariant::fromValue(StoredPriceRule{stored}));
            item->setData(kSearchTextRole, search_text_of(texts));
            // The old list mark belongs to the previous content. Until the next collection the row
            // counts as not yet in the rule list; a fresh item has no mark to clear.
            if (!fresh)
                item->setData(kInListRole, QVariant());
        }
        if (fresh)
            table->setItem(row, c, item);
    }
    return stored;
}

// For a single row; the fill of a whole table passes the headers in so that they are not read
// again for each row.
void fill_row(QTableWidget* table, int row, const Json& rule)
{
    fill_row(table, row, rule, headers_of(table));
}

// The text in the brackets changes with the currency, so the column is found by the start of its
// header. Gives -1 when there is none.
int price_column(const QTableWidget* table)
{
    const QStringList headers = headers_of(table);
    for (int c = 0; c < headers.size(); ++c) {
        if (headers[c].startsWith(QLatin1String("Price (")))
            return c;
    }
    return -1;
}

// Collects one row: its search text, the mark of a price that is no price, and whether it now
// stands in the rule list.
CollectedPriceRow collect_row(QTableWidget* table, int row, const QStringList& headers, int price_col,
                              const QString& currency)
{
    // Expects the table's signals to be blocked, because the steps below set texts, roles and
    // colours on the row's own cells.
    QStringList texts = row_texts(table, row);
    CollectedPriceRow collected = collect_price_row(headers, texts, *stored_rule(table, row), currency);
    QTableWidgetItem* first = ensure_item(table, row, 0);
    // A price typed as 38.5 shows as money, as every other price does. The row then keeps the rule
    // it stands for, so that the money text, read again, gives the typed price and not its cents.
    if (collected.outcome == CollectedPriceRow::Outcome::Rule && price_col >= 0 && price_col < texts.size() &&
        texts[price_col].trimmed() == collected.price_text) {
        const QString shown = rule_cell_shown_text(collected.rule, headers.value(price_col));
        // The order matters: the stored rule with the typed price is replaced first, then the cell
        // text. `texts` follows, so that the search text built below matches what the user now
        // sees.
        if (shown != texts[price_col]) {
            first->setData(kRuleRole, QVariant::fromValue(
                                          StoredPriceRule{std::make_shared<const Json>(collected.rule)}));
            ensure_item(table, row, price_col)->setText(shown);
            texts[price_col] = shown;
        }
    }
    const QString search_text = search_text_of(texts);
    // Written when it differs, so that collecting an untouched row does not enter it in the
    // table's record of changed rows.
    if (first->data(kSearchTextRole).toString() != search_text)
        first->setData(kSearchTextRole, search_text);
    // A change of this role alone is ignored by watch_table_changes, so setting the mark does not
    // make the row look edited.
    first->setData(kInListRole, collected.outcome == CollectedPriceRow::Outcome::Rule);
    if (price_col >= 0) {
        QTableWidgetItem* price = ensure_item(table, row, price_col);
        if (collected.outcome == CollectedPriceRow::Outcome::BadPrice) {
            price->setBackground(QBrush(kBadPriceColor));
            // Dark text on the warning colour, whatever the style's text colour is.
            price->setForeground(QBrush(Qt::black));
            price->setToolTip(QStringLiteral("Not a price: %1").arg(collected.price_text));
        } else if (price->data(Qt::BackgroundRole).isValid()) {
            // The row was marked earlier and is no longer a bad price; clearing the roles gives
            // the cell back the style's own colours.
            price->setData(Qt::BackgroundRole, QVariant());
            price->setData(Qt::ForegroundRole, QVariant());
            price->setToolTip(QString());
        }
    }
    return collected;
}

// Gives false for a row that has not been collected since its last fill, whatever it contains.
bool in_list(const QTableWidget* table, int row)
{
    const QTableWidgetItem* first = table->item(row, 0);
    return first != nullptr && first->data(kInListRole).toBool();
}

// The rows whose price cell is marked as no price.
int marked_price_rows(const QTableWidget* table)
{
    const int price_col = price_column(table);
    int marked = 0;
    // Without a price column the loop does not run and the count is 0.
    for (int row = 0; price_col >= 0 && row < table->rowCount(); ++row) {
        const QTableWidgetItem* price = table->item(row, price_col);
        marked += price != nullptr && price->data(Qt::BackgroundRole).isValid();
    }
    return marked;
}

// Shows or hides one row by the table's filter pair, as pricebook_apply_filters does for all.
void apply_filter_to_row(QTableWidget* table, const PricebookFilter& filter, int row)
{
    // The combo's data is the category in lower case, set by pricebook_refresh_categories, so the
    // cell text must be lowered before the two are compared.
    const QString category =
        filter.category != nullptr ? filter.category->currentData().toString() : QString();
    const QString needle = filter.search != nullptr ? filter.search->text().trimmed().toLower() : QString();
    bool shown = true;
    if (!category.isEmpty())
        shown = cell_text(table, row, 0).trimmed().toLower() == category;
    // The search looks in the joined text stored on column 0, which is why an edited row has to be
    // collected before it is filtered.
    if (shown && !needle.isEmpty()) {
        const QTableWidgetItem* first = table->item(row, 0);
        shown = first != nullptr && first->data(kSearchTextRole).toString().contains(needle);
    }
    // "Hidden" equal to "should be shown" means that the present state is the wrong one. Rows
    // already right are left alone, which spares the view needless layout work.
    if (table->isRowHidden(row) == shown)
        table->setRowHidden(row, !shown);
}

void request_autosave(KelvoranQt& win)
{
    guarded_step(win, "pricebook_autosave", [&win] { win.autosave_project(); });
}

// Must follow every change of the two rule lists. The counter, read through
// price_rules_generation, lets holders of derived prices see that theirs are out of date.
void drop_lookup(KelvoranQt& win)
{
    state(win).lookup.reset();
    ++state(win).rules_generation;
}

QString table_title(const QString& key)
{
    return key == kMaterials ? QStringLiteral("Materials") : QStringLiteral("Labor / Work");
}

void report_bad_prices(KelvoranQt& win, const QString& key, int bad)
{
    // Without bad rows the status line keeps the message it has.
    if (bad <= 0)
        return;
    set_status(win, QStringLiteral("Not saved: %1 row(s) in %2 have a price that is not a number above 0.")
                        .arg(bad)
                        .arg(table_title(key)));
}

QString trimmed_or_default(const QString& name)
{
    return price_book_name_or_default(name);
}

// Both lists are copied, so later edits do not reach the returned book.
PriceBook current_book(const KelvoranQt& win)
{
    return PriceBook{win.price_section().material_price_rules, win.price_section().labor_price_rules};
}

void refresh_selector_and_tab(KelvoranQt& win)
{
    refresh_pricebook_selector(win);
    refresh_pricebook_tab(win);
}

// A Yes/No question whose default is No: true for Yes.
bool asks_yes(KelvoranQt& win, const QString& title, const QString& text)
{
    return win.prompts.question(&win, title, text, QMessageBox::Yes | QMessageBox::No, QMessageBox::No) ==
           QMessageBox::Yes;
}

void show_failure(KelvoranQt& win, const char* what, const std::exception& failure)
{
    win.prompts.critical(&win, QStringLiteral("Price Book"),
                         QString::fromLatin1(what) + QStringLiteral(":\n") +
                             QString::fromUtf8(failure.what()));
}

void mark_pending_button(QPushButton* button, const char* operation)
{
    const QString name = QString::fromLatin1(operation);
    button->setProperty("pending_operation", name);
    mark_not_available(button, name);
}

PriceBookWriter& book_writer(KelvoranQt& win)
{
    // The writer is made on first use. Other functions take a null writer to mean that nothing has
    // been queued so far.
    std::unique_ptr<PriceBookWriter>& writer = state(win).writer;
    if (!writer) {
        writer = std::make_unique<PriceBookWriter>();
        // A write that failed is no longer what the file holds: the next autosave writes the book.
        writer->failed = [&win](const QString&, const QString&) {
            project_controller::autosave_env(win).price_book_sync.forget();
        };
    }
    return *writer;
}

// The book as written, handed to the writer: this window now counts it as the file's content.
void queue_active_book_write(KelvoranQt& win)
{
    const QString path = win.price_section().price_config_path;
    // A file kept aside first, or no path at all, is the synchronous write's to handle.
    if (state(win).file_state == PriceBookFileState::Unreadable || path.trimmed().isEmpty()) {
        write_active_book(win);
        return;
    }
    // Built once: the writer and this window's record of the file share the one copy.
    auto data = std::make_shared<const Json>(
        price_book_file(win.price_section().material_price_rules, win.price_section().labor_price_rules,
                        trimmed_or_default(win.price_section()._active_pricebook_name)));
    // The book is recorded as written before the background write has run, so that an autosave in
    // between does not take it for unsaved. The writer's `failed` callback withdraws the record if
    // the write does not succeed.
    AutosaveEnv& env = project_controller::autosave_env(win);
    env.price_book_file_loaded = true;
    env.price_book_sync.record_written(path, data);
    state(win).file_state = PriceBookFileState::Read;
    // The move comes last: the sync record above takes its share of the same pointer first.
    book_writer(win).submit(path, std::move(data));
}

} // namespace parts

void drop_price_lookup(KelvoranQt& win)
{
    parts::drop_lookup(win);
}

std::uint64_t price_rules_generation(const KelvoranQt& win)
{
    return win._price_ui->rules_generation;
}

PriceBookFileState active_book_file_state(const KelvoranQt& win)
{
    return win._price_ui->file_state;
}

void set_active_book_file_state(KelvoranQt& win, PriceBookFileState file_state)
{
    win._price_ui->file_state = file_state;
}

using namespace parts;

// ---- The active book ----------------------------------------------------------------------------

QString _pricebook_standard_key(const KelvoranQt& win)
{
    return pricebook_standard_key(win.standard_section().classification, win.standard_section().unit_system,
                                  win.standard_section().currency,
                                  win.standard_section().custom_standard_name);
}

QString _price_config_path_for_current_standard(const KelvoranQt& win)
{
    return price_config_path(win.price_section().price_config_dir, _pricebook_standard_key(win),
                             win.price_section()._active_pricebook_name);
}

// Must run after a change of standard, unit system, currency or book name, since the path is
// derived from all of them and is stored, not computed on each use.
void _update_price_config_path(KelvoranQt& win)
{
    win.price_section().price_config_path = _price_config_path_for_current_standard(win);
}

void _load_price_book(KelvoranQt& win)
{
    // The last edit is in the file before it is read, or before another book replaces this one.
    finish_book_writes(win);
    _update_price_config_path(win);
    AutosaveEnv& env = project_controller::autosave_env(win);
    const QString path = win.price_section().price_config_path;
    // Dropped before the lists are replaced, so that no prices of the old book are answered from
    // the cache.
    drop_lookup(win);
    PriceBookRead read = read_price_book(path);
    state(win).file_state = read.state;
    if (read.state == PriceBookFileState::Unreadable) {
        // Shown empty, and left as it is: no autosave writes it, and the user's first write keeps
        // its bytes aside.
        win.price_section().material_price_rules.clear();
        win.price_section().labor_price_rules.clear();
        env.price_book_file_loaded = false;
        env.price_book_sync.forget();
        set_status(win, QStringLiteral("The price book %1 could not be read; it is shown empty and the file "
                                       "was left unchanged.")
                            .arg(QFileInfo(path).fileName()));
        // The tab is refreshed before the throw below, so it already shows the empty book when the
        // exception leaves. A file that does not parse as JSON ends in the plain return instead.
        guarded_step(win, "pricebook_refresh", [&win] { refresh_selector_and_tab(win); });
        // A top level that is no map is what the start-up fallback answers.
        if (QFileInfo::exists(path) && try_read_json_file(path).has_value())
            throw PriceBookError("Price book " + to_utf8(path) + " does not hold a JSON object.");
        return;
    }
    // The book just read is the active one unless its own file lies elsewhere: a large book is
    // read once.
    const QString active_path =
        price_config_path(win.price_section().price_config_dir, _pricebook_standard_key(win),
                          win.price_section()._active_pricebook_name);
    // The book is moved out of `read` when the paths agree; `read.state` is still needed further
    // down. Any other outcome goes to load_active_price_book, which finds both the book and its
    // path.
    ActivePriceBook active =
        read.state == PriceBookFileState::Read && active_path == path
            ? ActivePriceBook{path, std::move(read.book)}
            : load_active_price_book(win.price_section().price_config_dir, _pricebook_standard_key(win),
                                     win.price_section()._active_pricebook_name);
    // The path follows the book that was in fact loaded, so later writes go to the file that
    // belongs to it.
    win.price_section().price_config_path = active.path;
    win.price_section().material_price_rules = std::move(active.book.materials);
    win.price_section().labor_price_rules = std::move(active.book.labor);
    env.price_book_file_loaded = true;
    // The record is made from the lists after the move, since `read.book` may be empty by then.
    if (read.state == PriceBookFileState::Read)
        env.price_book_sync.record(active.path, win.price_section().material_price_rules,
                                   win.price_section().labor_price_rules);
    else
        env.price_book_sync.forget(); // rules of the older single file go to the book's own file
    guarded_step(win, "pricebook_refresh", [&win] { refresh_selector_and_tab(win); });
}

void finish_book_writes(KelvoranQt& win)
{
    // No writer means that no write was ever queued, so there is nothing to wait for.
    if (state(win).writer)
        state(win).writer->finish();
}

void write_opened_book(KelvoranQt& win, const QString& path, const Json& content)
{
    // The log path and the content are captured as copies, so neither the job nor its callback
    // reaches back into the window or into the caller's JSON, which may have gone by the time they
    // run.
    const QString log_path = win._err_log_path.isEmpty() ? error_log_file() : win._err_log_path;
    auto book = std::make_shared<const Json>(content);
    // The cast selects the base class's submit, which takes a job and a completion callback
    // instead of a book. Using the same writer lets finish_book_writes and the idle test in
    // on_change cover this write too.
    static_cast<BackgroundFileWriter&>(book_writer(win))
        .submit(
            path, [path, book] { (void)write_price_book_with_backup(path, *book); },
            [log_path](const QString& failure) {
                // An empty text means that the write succeeded; a failure is logged and not shown
                // to the user.
                if (!failure.isEmpty())
                    log_exception(log_path, QStringLiteral("open_project_write_price_book"), failure);
            });
}

void write_active_book(KelvoranQt& win)
{
    // Writes of cell edits still under way land first, in their order.
    finish_book_writes(win);
    const QString path = win.price_section().price_config_path;
    // The unreadable file is kept aside before it is overwritten; after the write below its old
    // bytes would be gone.
    if (state(win).file_state == PriceBookFileState::Unreadable)
        keep_unreadable_price_book(path);
    auto data = std::make_shared<const Json>(
        price_book_file(win.price_section().material_price_rules, win.price_section().labor_price_rules,
                        trimmed_or_default(win.price_section()._active_pricebook_name)));
    // The state and the sync record are updated after this call has returned. If it throws, they
    // go on describing the file as it was before.
    write_price_book(path, *data);
    state(win).file_state = PriceBookFileState::Read;
    AutosaveEnv& env = project_controller::autosave_env(win);
    env.price_book_file_loaded = true;
    env.price_book_sync.record_written(path, std::move(data));
}

// The rule lists in memory are already the ones wanted and stay as they are. The file is read just
// to learn what it holds.
void adopt_snapshot_book(KelvoranQt& win)
{
    finish_book_writes(win);
    drop_lookup(win);
    AutosaveEnv& env = project_controller::autosave_env(win);
    env.price_book_file_loaded = true;
    const PriceBookRead read = read_price_book(win.price_section().price_config_path);
    state(win).file_state = read.state;
    // The record takes the rules found in the file and not those in memory, so a difference
    // between the two stays visible to the sync.
    if (read.state == PriceBookFileState::Read)
        env.price_book_sync.record(win.price_section().price_config_path, read.book.materials,
                                   read.book.labor);
    else
        env.price_book_sync.forget();
    guarded_step(win, "pricebook_refresh", [&win] { refresh_selector_and_tab(win); });
}

namespace {

// The project's book as the open left its file, once the writes before it are done.
void take_opened_book(KelvoranQt& win)
{
    finish_book_writes(win);
    drop_lookup(win);
    // What the file holds now is what this window last read.
    const PriceBookRead read = read_price_book(win.price_section().price_config_path);
    state(win).file_state = read.state;
    AutosaveEnv& env = project_controller::autosave_env(win);
    // The file is recorded as up to date if it holds exactly the project's rules. In any other
    // case the record is forgotten, so the next autosave writes the book.
    if (read.state == PriceBookFileState::Read &&
        read.book.materials == win.price_section().material_price_rules &&
        read.book.labor == win.price_section().labor_price_rules)
        env.price_book_sync.record(win.price_section().price_config_path,
                                   win.price_section().material_price_rules,
                                   win.price_section().labor_price_rules);
    else
        env.price_book_sync.forget();
    refresh_selector_and_tab(win);
}

} // namespace

void on_change(KelvoranQt& win, Change changes)
{
    // Without a replaced project, a changed path is what counts: an undo that leaves the unit
    // system alone gives the same path, and nothing is done.
    if (!any_of(changes, Change::ProjectReplaced)) {
        // The rules were converted with the units: they are the book of the new unit system's key
        // now, written there by the next autosave, and the book of the old key keeps its prices.
        if (any_of(changes, Change::UnitsChanged | Change::HistoryRestored) &&
            win.price_section().price_config_path != _price_config_path_for_current_standard(win)) {
            // Queued writes belong to the old path and have to finish before the path is switched.
            finish_book_writes(win);
            drop_lookup(win);
            _update_price_config_path(win);
            // Nothing is known yet about the file at the new path, so the record for the old one
            // must not vouch for it.
            project_controller::autosave_env(win).price_book_sync.forget();
            refresh_selector_and_tab(win);
        }
        return;
    }
    // The open handed the project's book to the writer (or left the file as it was when the
    // project carried none): the window paints while it is written.
    in_turns_once([&win] { return !state(win).writer || state(win).writer->idle(); },
                  [&win] { take_opened_book(win); });
}

// ---- The lookup -----------------------------------------------------------------------------------

const PriceLookup& price_lookup(KelvoranQt& win)
{
    // The lookup is kept between calls and rebuilt when it was dropped or no longer fits the two
    // lists. The returned reference ends with the next drop or rebuild, so callers should not hold
    // it across an edit.
    std::unique_ptr<PriceLookup>& lookup = state(win).lookup;
    if (!lookup ||
        !lookup->fits(win.price_section().material_price_rules, win.price_section().labor_price_rules))
        lookup = std::make_unique<PriceLookup>(win.price_section().material_price_rules,
                                               win.price_section().labor_price_rules);
    return *lookup;
}

// The overloads for components reduce to this one: the name alone decides the prices.
SubcomponentPrices _price_for_subcomponent_with_rules(KelvoranQt& win, const QString& name)
{
    return price_lookup(win).price_for(name);
}

SubcomponentPrices _price_for_subcomponent_with_rules(KelvoranQt& win, const SubComponent& comp)
{
    return _price_for_subcomponent_with_rules(win, comp.name);
}

SubcomponentPrices _price_for_subcomponent_with_rules(KelvoranQt& win, const Json& comp)
{
    return _price_for_subcomponent_with_rules(win, json_string(comp, "name"));
}

// The first value is the material price and the second the labour price.
std::pair<double, double> _price_for_subcomponent(KelvoranQt& win, const SubComponent& comp)
{
    const SubcomponentPrices prices = _price_for_subcomponent_with_rules(win, comp);
    return {prices.material, prices.labor};
}

std::pair<double, double> _price_for_subcomponent(KelvoranQt& win, const Json& comp)
{
    const SubcomponentPrices prices = _price_for_subcomponent_with_rules(win, comp);
    return {prices.material, prices.labor};
}

double _labor_price_from_material_link(KelvoranQt& win, const QString& name, const Json& material_rule)
{
    return price_lookup(win).labor_price_from_material_link(name, material_rule);
}

namespace {

// Whatever changes a table's cells outside a fill marks the rows it touched; a change of rows or
// their order marks the whole table. Only the row's own "in the list" mark, set by the collection
// of an edit, leaves the row as it was filled.
void watch_table_changes(QTableWidget* table, std::shared_ptr<PriceBookWindowState::TableChanges> changes)
{
    // The record is captured as a shared pointer, so it lives as long as the watcher.
    // refresh_pricebook_tab must assign to the record itself and not put another one in its place.
    watch_model_changes(
        table->model(), table,
        [changes](int first, int last, const QList<int>& roles) {
            if (roles.size() == 1 && roles.front() == kInListRole)
                return;
            if (changes->all)
                return;
            // A wide change marks the whole table instead of adding thousands of row numbers. Rows
            // 0 to 1000 give a difference of 1000 and are still added one by one; rows 0 to 1001
            // mark everything.
            if (last - first > 1000) {
                changes->all = true;
                return;
            }
            for (int row = first; row <= last; ++row)
                changes->rows.insert(row);
        },
        [changes] { changes->all = true; });
}

// The category and search filters as they stand, shown or hidden row by row.
class RowFilter
{
public:
    // The two widgets are read once here, so a pass over a long table does not read them again for
    // each row.
    explicit RowFilter(const PricebookFilter& filter)
        : category_(filter.category != nullptr ? filter.category->currentData().toString() : QString())
        , needle_(filter.search != nullptr ? filter.search->text().trimmed().toLower() : QString())
    {
    }
    void apply(QTableWidget* table, int row) const
    {
        // Both filters must let the row through, and an empty one lets everything through. A row
        // without a first item has no search text, so any search hides it.
        bool shown = true;
        if (!category_.isEmpty())
            shown = cell_text(table, row, 0).trimmed().toLower() == category_;
        if (shown && !needle_.isEmpty()) {
            const QTableWidgetItem* first = table->item(row, 0);
            const QString haystack = first != nullptr ? first->data(kSearchTextRole).toString() : QString();
            shown = haystack.contains(needle_);
        }
        if (table->isRowHidden(row) == shown)
            table->setRowHidden(row, !shown);
    }

private:
    QString category_;
    QString needle_;
};

// Filters just the given rows, for a refill that left the rest of the table and its categories
// unchanged.
void apply_filters_to_rows(KelvoranQt& win, const QString& table_key, const std::vector<int>& rows)
{
    QTableWidget* table = table_of(win, table_key);
    if (table == nullptr)
        return;
    const RowFilter row_filter(filter_of(win, table_key));
    for (const int row : rows)
        row_filter.apply(table, row);
}

// The rows of a table that no longer show what a fill from rules would show; none when the table
// is as its last fill left it and every row's rule is the same one.
std::optional<std::vector<int>> rows_to_refill(const QTableWidget* table, const PriceRules& rules,
                                               const QStringList& headers,
                                               const PriceBookWindowState::TableChanges& changes)
{
    // No value at all means that the whole table must be filled again: too much changed, the
    // headers differ or the number of rows does. That is different from an empty list, which means
    // that nothing has to be done.
    if (changes.all || changes.headers != headers || table->rowCount() != static_cast<int>(rules.size()))
        return std::nullopt;
    static const Json empty = Json::object();
    // A row outside the changed ones still holds the rule it was filled from: that is read from the
    // fill's own list, not from 50,000 cells.
    const bool filled_known = changes.filled.size() == rules.size();
    std::vector<int> rows;
    for (int row = 0; row < table->rowCount(); ++row) {
        // Rules are compared by content, not by pointer. With three rows, row 1 edited in the
        // table and rule 2 replaced in the list, the result is rows 1 and 2.
        const Json& rule = rules[static_cast<std::size_t>(row)];
        if (changes.rows.count(row) != 0)
            rows.push_back(row);
        else if (*(filled_known && changes.filled[static_cast<std::size_t>(row)]
                       ? changes.filled[static_cast<std::size_t>(row)]
                       : stored_rule(table, row)) != (rule.is_object() ? rule : empty))
            rows.push_back(row);
    }
    return rows;
}

} // namespace

// ---- Layout ---------------------------------------------------------------------------------------

void setup_pricebook_tab(KelvoranQt& win, QVBoxLayout* layout)
{
    if (layout == nullptr)
        return;
    PriceBookWindowState& s = state(win);
    // The maps point to widgets of an earlier layout, if there was one, so they are emptied before
    // the new widgets are entered.
    s._pricebook_tables.clear();
    s._pricebook_filters.clear();
    s._pricebook_filter_map.clear();
    s._pending_labor_match.reset();
    QWidget* page = layout->parentWidget();

    auto* toolbar = new QHBoxLayout;
    toolbar->addWidget(new QLabel(QStringLiteral("Pricebook:"), page));
    s.cbo_pricebook_name = new QComboBox(page);
    s.cbo_pricebook_name->setObjectName(QStringLiteral("cbo_pricebook_name"));
    toolbar->addWidget(s.cbo_pricebook_name, 1);
    const auto button = [&](const QString& text) {
        auto* b = new QPushButton(text, page);
        toolbar->addWidget(b);
        return b;
    };
    s.btn_pricebook_new = button(QStringLiteral("New"));
    s.btn_pricebook_rename = button(QStringLiteral("Rename"));
    s.btn_pricebook_import = button(QStringLiteral("Import"));
    s.btn_pricebook_export = button(QStringLiteral("Export"));
    s.btn_pricebook_save = button(QStringLiteral("Save"));
    s.btn_pricebook_reload = button(QStringLiteral("Reload"));
    layout->addLayout(toolbar);

    auto* boxes = new QHBoxLayout;
    for (const QString& key : {kMaterials, kLabor}) {
        auto* box = new QGroupBox(table_title(key), page);
        auto* box_layout = new QVBoxLayout(box);
        auto* filter_row = new QHBoxLayout;
        filter_row->addWidget(new QLabel(QStringLiteral("Category:"), box));
        auto* combo = new QComboBox(box);
        // Empty data means no category filter. The same entry is put back at index 0 whenever the
        // list is rebuilt.
        combo->addItem(kAllCategories, QString());
        filter_row->addWidget(combo, 1);
        filter_row->addWidget(new QLabel(QStringLiteral("Search:"), box));
        auto* search = new QLineEdit(box);
        search->setPlaceholderText(QStringLiteral("Type to filter..."));
        filter_row->addWidget(search, 2);
        box_layout->addLayout(filter_row);

        const QStringList columns = pricebook_columns(key, win.standard_section().currency);
        // The number of columns is fixed here for the table's lifetime; a later change of currency
        // renames the headers and adds or removes none.
        auto* table = new QTableWidget(0, static_cast<int>(columns.size()), box);
        table->setObjectName(QStringLiteral("table_pricebook_") + key);
        table->setHorizontalHeaderLabels(columns);
        table->horizontalHeader()->setStretchLastSection(true);
        table->setSelectionBehavior(QAbstractItemView::SelectRows);
        table->setSelectionMode(QAbstractItemView::ExtendedSelection);
        box_layout->addWidget(table, 1);

        // The buttons wrap, so that the labour side's four link buttons do not take the width the
        // materials table needs for its price column on a narrow screen.
        QList<QWidget*> buttons;
        auto* add = new QPushButton(QStringLiteral("Add Row"), box);
        auto* del = new QPushButton(QStringLiteral("Delete Row"), box);
        buttons << add << del;
        if (key == kLabor) {
            s.link_buttons.clear();
            for (const auto& [text, operation] : std::vector<std::pair<QString, const char*>>{
                     {QStringLiteral("Link selected materials"), "pricebook_start_match_materials"},
                     {QStringLiteral("Clear material links"), "pricebook_clear_material_links"},
                     {QStringLiteral("Show linked materials"), "pricebook_show_linked_materials"},
                     {QStringLiteral("Show all materials"), "pricebook_show_all_materials"}}) {
                auto* link = new QPushButton(text, box);
                mark_pending_button(link, operation);
                buttons << link;
                s.link_buttons.push_back(link);
            }
        }
        add_wrapped_row(box_layout, buttons);
        boxes->addWidget(box, 1);

        s._pricebook_tables[key] = table;
        // The watcher is attached to the new record before the first fill, so no change to the
        // table goes unseen.
        s.changed_since_fill[key] = std::make_shared<PriceBookWindowState::TableChanges>();
        watch_table_changes(table, s.changed_since_fill[key]);
        // The same two widgets are kept in a list, for passing a choice on to the other table, and
        // in a map, for finding them by table key.
        const PricebookFilter filter{combo, search};
        s._pricebook_filters.push_back(filter);
        s._pricebook_filter_map[key] = filter;
        s.row_buttons[key] = {add, del};

        // The key is captured by value, because the loop variable is gone when the button is
        // pressed.
        bind(win, add, "pricebook_add_row", [&win, key] { pricebook_add_row(win, key); });
        bind(win, del, "pricebook_delete_rows", [&win, key] { pricebook_delete_rows(win, key); });
        // Connected after the first entry was added, so building the combo does not run the
        // filters. The null argument says that the search text did not change.
        QObject::connect(combo, &QComboBox::currentIndexChanged, &win,
                         safe_slot(
                             QStringLiteral("pricebook_sync_and_apply_filters"),
                             [&win, combo] { pricebook_sync_and_apply_filters(win, combo, nullptr); }, &win,
                             true));
        QObject::connect(search, &QLineEdit::textChanged, &win,
                         safe_slot(
                             QStringLiteral("pricebook_sync_and_apply_filters"),
                             [&win, search] { pricebook_sync_and_apply_filters(win, nullptr, search); }, &win,
                             true));
        // itemChanged also fires for changes made by code. Fills and collections therefore block
        // the table's signals, or they would be handled as edits by the user.
        QObject::connect(
            table, &QTableWidget::itemChanged, &win,
            safe_slot(
                QStringLiteral("pricebook_on_changed"),
                [&win, key](QTableWidgetItem* cell) { pricebook_on_cell_changed(win, key, cell); }, &win,
                true));
    }
    layout->addLayout(boxes, 1);

    bind(win, s.btn_pricebook_import, "pricebook_import", [&win] { pricebook_import(win); });
    bind(win, s.btn_pricebook_export, "pricebook_export", [&win] { pricebook_export(win); });
    connect_link_tools(win);
    bind(win, s.btn_pricebook_new, "pricebook_new", [&win] { pricebook_new(win); });
    bind(win, s.btn_pricebook_rename, "pricebook_rename", [&win] { pricebook_rename(win); });
    bind(win, s.btn_pricebook_save, "pricebook_save", [&win] { pricebook_save(win); });
    bind(win, s.btn_pricebook_reload, "pricebook_reload", [&win] { pricebook_reload(win); });
    bind(win, s.cbo_pricebook_name, "pricebook_select", [&win] { pricebook_select(win); });

    // Comes last, since it needs both tables and their filters to be registered.
    refresh_selector_and_tab(win);
}

// ---- Rebuild and rows -----------------------------------------------------------------------------

void refresh_pricebook_tab(KelvoranQt& win)
{
    PriceBookWindowState& s = state(win);
    if (s._pricebook_tables.empty())
        return;
    // While the flag is set, the edit handlers return at once, so filling the tables neither
    // collects rules nor writes the book. It is reset on the normal way out and in the catch
    // block; left set, it would make later edits go unnoticed.
    s._pricebook_tab_block = true;
    try {
        for (const QString& key : {kMaterials, kLabor}) {
            QTableWidget* table = table_of(win, key);
            if (table == nullptr)
                continue;
            const PriceRules& rules = rules_of(win, key);
            const QStringList headers = headers_of(table);
            std::shared_ptr<PriceBookWindowState::TableChanges>& watched = s.changed_since_fill[key];
            if (!watched)
                watched = std::make_shared<PriceBookWindowState::TableChanges>();
            // A reference to the shared record, so that the assignment after the fill updates the
            // object the watcher writes to.
            PriceBookWindowState::TableChanges& changes = *watched;
            const std::optional<std::vector<int>> stale = rows_to_refill(table, rules, headers, changes);
            // The table already shows these rules. Its collected state is kept too, so single-cell
            // edits stay on their short path.
            if (stale && stale->empty())
                continue;
            // Refilled rows carry no list mark, so the next edit must collect the whole table
            // before single rows can be handled again.
            s.rows_collected.erase(key);
            std::vector<std::shared_ptr<const Json>> filled = std::move(changes.filled);
            bool categories_changed = false;
            {
                const QSignalBlocker blocker(table);
                table->setUpdatesEnabled(false);
                if (!stale) {
                    table->clearContents();
                    table->setRowCount(static_cast<int>(rules.size()));
                }
                {
                    // The view learns of the new cells from the repaint below, not from one
                    // notice per cell.
                    const QSignalBlocker model_blocker(table->model());
                    if (stale) {
                        // Makes room for every row, in case the earlier list of filled rules was
                        // empty.
                        filled.resize(rules.size());
                        // Fresh cells, as a whole fill makes them: nothing an edit set on the old
                        // ones stays.
                        for (const int row : *stale) {
                            const QString category_before = cell_text(table, row, 0).trimmed();
                            // takeItem hands the cell over to the caller, which is why it is
                            // deleted here.
                            for (int c = 0; c < table->columnCount(); ++c)
                                delete table->takeItem(row, c);
                            filled[static_cast<std::size_t>(row)] =
                                fill_row(table, row, rules[static_cast<std::size_t>(row)], headers);
                            // A changed category alters the filter lists, so both the lists and
                            // the filters are then redone for the whole table.
                            if (cell_text(table, row, 0).trimmed() != category_before)
                                categories_changed = true;
                        }
                    } else {
                        filled.clear();
                        filled.reserve(rules.size());
                        for (int row = 0; row < static_cast<int>(rules.size()); ++row)
                            filled.push_back(
                                fill_row(table, row, rules[static_cast<std::size_t>(row)], headers));
                    }
                }
                table->setUpdatesEnabled(true);
                table->viewport()->update();
            }
            // Reset after the fill, because clearing the contents and setting the row count above
            // are seen by the watcher and set its `all` mark. Keeping that mark would make each
            // later refresh a full one.
            changes = {false, {}, headers, std::move(filled)};
            // Rows refilled with the categories they had: the category lists stay as they are, and
            // only those rows can show or hide differently under the filters.
            if (!stale || categories_changed) {
                pricebook_refresh_categories(win, key);
                pricebook_apply_filters(win, key);
            } else {
                apply_filters_to_rows(win, key, *stale);
            }
        }
    } catch (...) {
        s._pricebook_tab_block = false;
        throw;
    }
    s._pricebook_tab_block = false;
}

void pricebook_add_row(KelvoranQt& win, const QString& table_key, const std::optional<Json>& rule)
{
    QTableWidget* table = table_of(win, table_key);
    if (table == nullptr)
        return;
    // Without a rule, or with one that is no object, the new row is blank and skips the question
    // about names.
    const Json filled = rule && rule->is_object() ? *rule : Json::object();
    int row = -1;
    const QString name = json_string(filled, "match").trimmed();
    if (!filled.empty() && !state(win)._pricebook_tab_block && !name.isEmpty()) {
        const int name_column = static_cast<int>(headers_of(table).indexOf(QStringLiteral("Name")));
        // The first row with the same name, ignoring case and outer blanks, is offered for
        // replacement: "Concrete" matches "concrete ". Answering No ends the call with the table
        // unchanged.
        for (int r = 0; name_column >= 0 && r < table->rowCount(); ++r) {
            if (cell_text(table, r, name_column).trimmed().compare(name, Qt::CaseInsensitive) == 0) {
                const QMessageBox::StandardButton answer = win.prompts.question(
                    &win, QStringLiteral("Unit Prices"),
                    QStringLiteral("Price named '%1' already exists. Replace it?").arg(name),
                    QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
                if (answer != QMessageBox::Yes)
                    return;
                row = r;
                break;
            }
        }
    }
    {
        const QSignalBlocker blocker(table);
        // -1 means that no row is being replaced, so the new one goes to the end.
        if (row < 0) {
            row = table->rowCount();
            table->insertRow(row);
        }
        fill_row(table, row, filled);
    }
    // The row has no list mark yet. If the block flag prevents the collection below, the next cell
    // edit must still take the whole table.
    state(win).rows_collected.erase(table_key);
    pricebook_refresh_categories(win, table_key);
    pricebook_apply_filters(win, table_key);
    // One write for the whole row, not one per cell.
    if (!state(win)._pricebook_tab_block)
        pricebook_on_changed(win, table_key);
}

// Returns the rows that are rules, in table order, which pricebook_on_cell_changed relies on to
// find a row's place in the list. Rows with a bad price are left out and counted. The pass also
// marks cells and list membership as it goes. A null table gives an empty list and leaves
// *bad_prices untouched.
PriceRules pricebook_collect_rules(QTableWidget* table, const QString& currency, int* bad_prices)
{
    PriceRules rules;
    int bad = 0;
    if (table == nullptr)
        return rules;
    const QStringList headers = headers_of(table);
    const int price_col = price_column(table);
    const QSignalBlocker blocker(table);
    rules.reserve(static_cast<std::size_t>(table->rowCount()));
    for (int row = 0; row < table->rowCount(); ++row) {
        CollectedPriceRow collected = collect_row(table, row, headers, price_col, currency);
        if (collected.outcome == CollectedPriceRow::Outcome::BadPrice)
            ++bad;
        if (collected.outcome == CollectedPriceRow::Outcome::Rule)
            rules.push_back(std::move(collected.rule));
    }
    if (bad_prices != nullptr)
        *bad_prices = bad;
    return rules;
}

void pricebook_on_changed(KelvoranQt& win, const QString& table_key)
{
    if (state(win)._pricebook_tab_block)
        return;
    QTableWidget* table = table_of(win, table_key);
    if (table == nullptr)
        return;
    // The category list is renewed before it is passed on, so that the other table is matched
    // against a choice that still exists.
    pricebook_refresh_categories(win, table_key);
    pricebook_sync_and_apply_filters(win, filter_of(win, table_key).category, nullptr);
    int bad = 0;
    // The project's list is replaced as a whole, so rows that are not rules drop out of it while
    // staying visible in the table.
    rules_of(win, table_key) = pricebook_collect_rules(table, win.standard_section().currency, &bad);
    // From here on each row knows whether it is a rule, and single-cell edits can be handled on
    // their own.
    state(win).rows_collected.insert(table_key);
    drop_lookup(win);
    try {
        queue_active_book_write(win);
    } catch (...) {
        // The lists in memory keep what was collected; the next write tries again.
    }
    report_bad_prices(win, table_key, bad);
    request_autosave(win);
}

void pricebook_on_cell_changed(KelvoranQt& win, const QString& table_key, QTableWidgetItem* cell)
{
    PriceBookWindowState& s = state(win);
    if (s._pricebook_tab_block)
        return;
    QTableWidget* table = table_of(win, table_key);
    if (table == nullptr)
        return;
    // A category decides the category lists and both filters; rows that do not know yet whether
    // they are rules need the whole table: both are the whole table's collection.
    if (cell == nullptr || cell->tableWidget() != table || cell->column() == 0 || cell->row() < 0 ||
        s.rows_collected.count(table_key) == 0) {
        pricebook_on_changed(win, table_key);
        return;
    }
    // One row changed: it alone is collected into its place in the list, which holds the rows that
    // are rules in table order, and it alone is filtered again.
    const int row = cell->row();
    // Read before collect_row, which overwrites the mark with the new outcome.
    const bool was_rule = in_list(table, row);
    int position = 0;
    int listed = 0;
    // Counts the rules above the row and in the whole table. With a rule, a blank row and a rule,
    // an edit in row 2 gives position 1 and 2 listed rows, so the edited rule is the second in the
    // list.
    for (int r = 0; r < table->rowCount(); ++r) {
        const bool rule = in_list(table, r);
        listed += rule;
        if (r < row)
            position += rule;
    }
    PriceRules& rules = rules_of(win, table_key);
    // A list changed behind the table's back no longer matches its rows: the whole table decides.
    if (listed != static_cast<int>(rules.size())) {
        pricebook_on_changed(win, table_key);
        return;
    }
    CollectedPriceRow collected;
    {
        // collect_row sets texts and roles on the row; unblocked, these would call this handler
        // again.
        const QSignalBlocker blocker(table);
        collected =
            collect_row(table, row, headers_of(table), price_column(table), win.standard_section().currency);
    }
    const auto at =
        rules.begin() + std::min<std::ptrdiff_t>(position, static_cast<std::ptrdiff_t>(rules.size()));
    // The mark before and the outcome now decide: a rule that stays a rule is replaced, one that
    // stops being a rule is erased, and a row that becomes one is inserted. If the blank row 1
    // from the case above gets a full rule, its position is 1 and it goes between the two existing
    // rules. A row that was none and is none changes nothing.
    const bool is_rule = collected.outcome == CollectedPriceRow::Outcome::Rule;
    if (was_rule && is_rule && at != rules.end())
        *at = std::move(collected.rule);
    else if (was_rule && !is_rule && at != rules.end())
        rules.erase(at);
    else if (is_rule)
        rules.insert(at, std::move(collected.rule));
    // Runs after the collection, which renewed the search text. The edited row may disappear here
    // if it no longer matches the filter.
    apply_filter_to_row(table, filter_of(win, table_key), row);
    drop_lookup(win);
    try {
        queue_active_book_write(win);
    } catch (...) {
        // The lists in memory keep what was collected; the next write tries again.
    }
    // The message speaks of the whole table, so all marked rows are counted and not just the
    // edited one, whose mark is already up to date.
    report_bad_prices(win, table_key, marked_price_rows(table));
    request_autosave(win);
}

void pricebook_delete_rows(KelvoranQt& win, const QString& table_key)
{
    QTableWidget* table = table_of(win, table_key);
    if (table == nullptr)
        return;
    // Sorted from the highest row down, so that each removal leaves the remaining numbers valid:
    // removing row 5 before row 2 does not move row 2.
    std::set<int, std::greater<>> rows;
    for (const QModelIndex& index : table->selectionModel()->selectedRows())
        rows.insert(index.row());
    // With nothing selected the book is neither collected nor written.
    if (rows.empty())
        return;
    {
        const QSignalBlocker blocker(table);
        for (const int row : rows)
            table->removeRow(row);
    }
    state(win).rows_collected.erase(table_key);
    pricebook_refresh_categories(win, table_key);
    pricebook_apply_filters(win, table_key);
    // Removing rows changes the book as much as an edit does: collected and written now, they
    // cannot come back with the next rebuild.
    pricebook_on_changed(win, table_key);
}

// ---- Filters --------------------------------------------------------------------------------------

void pricebook_refresh_categories(KelvoranQt& win, const QString& table_key)
{
    QTableWidget* table = table_of(win, table_key);
    QComboBox* combo = filter_of(win, table_key).category;
    if (table == nullptr || combo == nullptr)
        return;
    // The key is the lowered text, a null character and the text itself. Entries thus sort without
    // regard to case, yet "Steel" and "steel" both stay, next to each other, and exact repeats
    // collapse into one.
    std::map<QString, QString> by_folded;
    for (int row = 0; row < table->rowCount(); ++row) {
        const QString text = cell_text(table, row, 0).trimmed();
        if (!text.isEmpty())
            by_folded.emplace(text.toLower() + QChar(0) + text, text);
    }
    QStringList categories;
    for (const auto& [key, text] : by_folded) {
        if (!categories.contains(text))
            categories << text;
    }
    // The choice is remembered by its lowered data, so it survives a change of order or of capital
    // letters.
    const QString previous = combo->currentData().toString();
    {
        // Clearing and refilling the combo would otherwise report index changes and pass them on
        // to the other table's filter.
        const QSignalBlocker blocker(combo);
        combo->clear();
        combo->addItem(kAllCategories, QString());
        for (const QString& text : categories)
            combo->addItem(text, text.toLower());
        // A category that has gone, for instance because its last row was deleted, falls back to
        // "All categories".
        const int at = previous.isEmpty() ? 0 : combo->findData(previous);
        combo->setCurrentIndex(at < 0 ? 0 : at);
    }
    pricebook_apply_all_filters(win);
}

void pricebook_apply_filters(KelvoranQt& win, const QString& table_key)
{
    QTableWidget* table = table_of(win, table_key);
    const PricebookFilter filter = filter_of(win, table_key);
    if (table == nullptr)
        return;
    const RowFilter row_filter(filter);
    for (int row = 0; row < table->rowCount(); ++row)
        row_filter.apply(table, row);
}

void pricebook_apply_all_filters(KelvoranQt& win)
{
    for (const QString& key : {kMaterials, kLabor})
        pricebook_apply_filters(win, key);
}

void pricebook_sync_and_apply_filters(KelvoranQt& win, QComboBox* source_combo, QLineEdit* source_search)
{
    // The filters of both tables follow each other. The caller passes the control that moved and
    // null for the other kind, which is then left as it is.
    for (const PricebookFilter& filter : state(win)._pricebook_filters) {
        if (source_combo != nullptr && filter.category != nullptr && filter.category != source_combo) {
            // Without the blocker, setting this combo would call back here with itself as the
            // source.
            const QSignalBlocker blocker(filter.category);
            // When the other table lacks the chosen category it shows all of its rows: choosing
            // one that only the materials have leaves labour on index 0.
            const int at = filter.category->findData(source_combo->currentData().toString());
            filter.category->setCurrentIndex(at < 0 ? 0 : at);
        }
        if (source_search != nullptr && filter.search != nullptr && filter.search != source_search) {
            const QSignalBlocker blocker(filter.search);
            filter.search->setText(source_search->text());
        }
    }
    pricebook_apply_all_filters(win);
}

void refresh_pricebook_currency_headers(KelvoranQt& win)
{
    for (const QString& key : {kMaterials, kLabor}) {
        QTableWidget* table = table_of(win, key);
        const QStringList columns = pricebook_columns(key, win.standard_section().currency);
        // Labels fit by position, so a table with a different number of columns is left alone.
        if (table == nullptr || table->columnCount() != columns.size())
            continue;
        // Just the headers change here. They then differ from those noted at the last fill, so the
        // next refresh_pricebook_tab fills the whole table again.
        table->setHorizontalHeaderLabels(columns);
    }
}

} // namespace kelvoran::ui::pricebook_controller
