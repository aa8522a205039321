// The composer's right half: budget lines of the project or of one phase as a check tree ordered by
// code, or sub-components as a check list. What is checked fills "{summary}" and "{subcomponents}",
// can be inserted into the body, and is what the request's attachments and bid package are made of.

#include "kelvoran/budget/email_code_tree.h"
#include "kelvoran/prices/engine_quantities.h"
#include "kelvoran/prices/price_collections.h"
#include "kelvoran/project/phase_section.h"
#include "kelvoran/project/project_state.h"
#include "kelvoran/quantities/quantity_cache.h"
#include "kelvoran/services/email_compose.h"
#include "kelvoran/ui/budget/budget_build_worker.h"
#include "kelvoran/ui/budget/budget_controller.h"
#include "kelvoran/ui/budget/email_code_tree_view.h"
#include "kelvoran/ui/email/budget_picker_dialog.h"
#include "kelvoran/ui/email/email_composer.h"
#include "kelvoran/ui/prices/subcomponent_costs.h"
#include "kelvoran/ui/window/main_window.h"
#include "kelvoran/ui/window/window_toolkit.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QFutureWatcher>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QShowEvent>
#include <QSignalBlocker>
#include <QTreeWidget>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>

namespace kelvoran::ui {

namespace {

// Turns a tree of budget lines and a list of sub-components into checkable rows that carry their
// own JSON, and turns the checked rows back into entries. Data for the tree goes from an
// EmailTreeNode through flat SummaryRow values, which a worker can make, to widget items, which
// are made on the GUI side. Each of the two lists has a generation counter, and a worker's result
// is used only if the counter still has the value it had at the start. While code changes the
// tree, _updating_summary_checks keeps the item handler quiet. The phase combo has to be filled
// before either list, because both read the phase from it.
constexpr int kEntryRole = Qt::UserRole + 10;

// Rows can be checked, never selected.
constexpr Qt::ItemFlags kCheckRowFlags = Qt::ItemIsEnabled | Qt::ItemIsUserCheckable;

// Reads back the JSON that a row carries. Data that is missing, empty or not parseable gives
// nullopt instead of an exception, so callers simply pass over such a row.
std::optional<Json> entry_of(const QVariant& data)
{
    if (!data.isValid() || data.toString().isEmpty())
        return std::nullopt;
    try {
        return parse_json(data.toString().toStdString());
    } catch (...) {
        return std::nullopt;
    }
}

QString quantity_text(const Json& entry)
{
    if (!entry.is_object() || !entry.contains("quantity"))
        return {};
    const Json& q = entry["quantity"];
    // Floats are tested before numbers in general, because is_number() is also true for them. An
    // integer 12 is dumped as "12", whereas a float goes through the shared formatter.
    if (q.is_number_float())
        return email_shown_quantity_text(q.get<double>());
    if (q.is_number())
        return QString::fromStdString(q.dump());
    if (q.is_string())
        return QString::fromStdString(q.get<std::string>());
    // Null, booleans, arrays and objects leave the quantity cell blank.
    return {};
}

// One row of the summary tree as plain texts, made where the tree is built: a code group, or an
// entry with its JSON (the item's data). depth 0 is a top-level row.
struct SummaryRow
{
    // Rows follow one another depth first, so depth is enough to find a row's parent: it is the
    // nearest earlier row with a smaller depth.
    int depth = 0;
    QString texts[3];
    // Compact JSON for an entry, empty for a code group. summary_item tells the two kinds of row
    // apart by this.
    QString entry;
};

SummaryRow entry_summary_row(const Json& entry, int depth)
{
    SummaryRow row;
    row.depth = depth;
    row.texts[0] = entry_shown_label(entry);
    row.texts[1] = quantity_text(entry);
    // The type is checked first because get<std::string>() throws on anything but a string. Such a
    // unit is shown blank.
    row.texts[2] = entry.is_object() && entry.contains("unit") && entry["unit"].is_string()
                       ? QString::fromStdString(entry["unit"].get<std::string>())
                       : QString();
    // An indent of -1 writes the JSON on one line. The whole entry is kept, not just the shown
    // texts, since entry_of rebuilds it from here when the row is checked.
    row.entry = QString::fromStdString(dump_json(entry, -1));
    return row;
}

QTreeWidgetItem* summary_item(const SummaryRow& row, Qt::CheckState state)
{
    auto* item = new QTreeWidgetItem;
    item->setText(0, row.texts[0]);
    // A group gets neither quantity nor unit, and no data under kEntryRole.
    if (!row.entry.isEmpty()) {
        item->setText(1, row.texts[1]);
        item->setText(2, row.texts[2]);
    }
    item->setFlags(kCheckRowFlags);
    item->setCheckState(0, state);
    if (!row.entry.isEmpty())
        item->setData(0, kEntryRole, row.entry);
    return item;
}

QTreeWidgetItem* entry_row(const Json& entry, Qt::CheckState state)
{
    return summary_item(entry_summary_row(entry, 0), state);
}

// The tree's rows depth first, as the composer shows them: a node's child groups first (std::map
// keeps them in ascending text order of their codes), then its entries by label.
void add_node(std::vector<SummaryRow>& out, const EmailTreeNode& node, bool label_missing, int depth)
{
    for (const auto& [code, child] : node.children) {
        SummaryRow group;
        group.depth = depth;
        // Trimming removes the joining space when code or name is empty: code "02" without a name
        // becomes "02", not "02 ".
        group.texts[0] = (child.code + QLatin1Char(' ') + child.name).trimmed();
        out.push_back(std::move(group));
        add_node(out, child, label_missing, depth + 1);
    }
    // Pointers are sorted instead of copies, so the node's own items keep their order. The sort is
    // stable, so labels that differ only in case stay in the order they had in the node.
    std::vector<const EmailSummaryEntry*> leaves;
    for (const EmailSummaryEntry& entry : node.items)
        leaves.push_back(&entry);
    std::stable_sort(leaves.begin(), leaves.end(),
                     [](const EmailSummaryEntry* a, const EmailSummaryEntry* b) {
                         return a->label.compare(b->label, Qt::CaseInsensitive) < 0;
                     });
    for (const EmailSummaryEntry* leaf : leaves) {
        Json entry = email_summary_entry_json(*leaf);
        // The label is set before the row is made, so the JSON stored with the row carries it as
        // well.
        if (label_missing && leaf->label.isEmpty())
            entry["label"] = entry_code_name_text(entry).toStdString();
        out.push_back(entry_summary_row(entry, depth));
    }
}

// Each setCheckState on a row in the tree emits itemChanged, so the caller must have
// _updating_summary_checks set before it comes here.
void set_descendants(QTreeWidgetItem* item, Qt::CheckState state)
{
    for (int i = 0; i < item->childCount(); ++i) {
        QTreeWidgetItem* child = item->child(i);
        child->setCheckState(0, state);
        set_descendants(child, state);
    }
}

void collect_checked(const QTreeWidgetItem* item, std::vector<Json>& out)
{
    // A row with children adds nothing itself and its own check state is not looked at. A partly
    // checked group therefore still yields exactly its checked leaves.
    if (item->childCount() > 0) {
        for (int i = 0; i < item->childCount(); ++i)
            collect_checked(item->child(i), out);
        return;
    }
    if (item->checkState(0) != Qt::Checked)
        return;
    // A childless row without JSON, such as a code group with nothing below it, ends here even
    // when it is checked.
    auto entry = entry_of(item->data(0, kEntryRole));
    if (!entry || !entry->is_object())
        return;
    // The inserted text is made from labels alone, so an entry without one takes the text the user
    // saw in the row, or its code and name if that is empty too.
    if (json_string(*entry, "label").isEmpty()) {
        const QString text = item->text(0).isEmpty() ? entry_code_name_text(*entry) : item->text(0);
        (*entry)["label"] = text.toStdString();
    }
    out.push_back(std::move(*entry));
}

// Keeps the order of the entries and does not merge equal labels.
QStringList labels_of(const std::vector<Json>& entries)
{
    QStringList labels;
    for (const Json& entry : entries)
        labels << json_string(entry, "label");
    return labels;
}

} // namespace

// What a worker hands back: the tree's rows ready to be shown and the names of its headings.
struct SummaryTreeBuild
{
    // Plain values only, no items, so the result can pass from the worker to the GUI thread. A
    // default-constructed build has no rows and shows as an empty tree.
    std::vector<SummaryRow> rows;
    QHash<QString, QString> code_names;
    bool empty = true;
};

namespace {

SummaryTreeBuild summary_tree_build(const EmailTreeNode& tree, bool label_missing)
{
    SummaryTreeBuild build;
    add_node(build.rows, tree, label_missing, 0);
    build.code_names = email_tree_code_names(tree);
    build.empty = tree.empty();
    return build;
}

} // namespace

void EmailSendDialog::connect_summary_controls()
{
    for (QObject* control : std::initializer_list<QObject*>{
             cbo_summary_scope, cbo_phase_select, cbo_content_mode, btn_pick_budget, summary_tree,
             subcomponent_list, act_insert_selected, act_insert_subcomponents})
        mark_bound(control);
    connect(cbo_summary_scope, &QComboBox::currentIndexChanged, this,
            [this] { _on_summary_scope_changed(); });
    connect(cbo_phase_select, &QComboBox::currentIndexChanged, this,
            [this] { _on_phase_selection_changed(); });
    connect(cbo_content_mode, &QComboBox::currentIndexChanged, this, [this] { _toggle_content_mode(); });
    connect(btn_pick_budget, &QPushButton::clicked, this, [this] { _open_budget_picker(); });
    connect(summary_tree, &QTreeWidget::itemChanged, this, &EmailSendDialog::_on_summary_item_changed);
    connect(subcomponent_list, &QListWidget::itemChanged, this, [this] { _render_preview(); });
    connect(act_insert_selected, &QAction::triggered, this, [this] { _insert_summary_into_body(); });
    connect(act_insert_subcomponents, &QAction::triggered, this,
            [this] { _insert_subcomponents_into_body(); });
    mark_bound(chk_attach_excel);
    mark_bound(chk_attach_viewer);
    mark_bound(btn_send);
    connect(btn_send, &QPushButton::clicked, this, [this] { _send_emails(); });
    // The generated files' names follow the subject while their fields are empty.
    mark_bound(edit_excel_name);
    mark_bound(edit_viewer_name);
    connect(edit_subject, &QLineEdit::textChanged, this, [this] { _refresh_generated_attachment_names(); });
    // Called once by hand, because the connection above only reacts to later changes of the
    // subject.
    _refresh_generated_attachment_names();
    // Only the combo is filled here. The tree and the list are left to rebuild_selection_lists and
    // the handlers of scope and phase.
    _populate_phase_combo();
}

void EmailSendDialog::rebuild_selection_lists()
{
    // The combo comes before the tree and the list, since in phase scope both ask it which phase
    // to show.
    _selection_lists_stale = false;
    _populate_phase_combo();
    _populate_summary_tree();
    _populate_subcomponent_list();
}

void EmailSendDialog::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // A composer that was hidden when the project was replaced catches up here, so the work is not
    // done until someone looks at it.
    if (_selection_lists_stale)
        rebuild_selection_lists();
}

void EmailSendDialog::_populate_phase_combo()
{
    // Must be read before clear(), which throws the current choice away.
    const std::optional<int> remembered = _selected_email_phase_id();
    const std::optional<int> fallback = window._phase_budget_active_id;
    {
        // Without the blocker, clearing and refilling would emit currentIndexChanged and start
        // rebuilds of the tree and the list for passing selections. Callers that need a rebuild
        // start it themselves.
        const QSignalBlocker blocker(cbo_phase_select);
        cbo_phase_select->clear();
        for (const Phase& phase : window.phase_section().phases) {
            const QString name = phase.name.trimmed();
            // The phase id is stored as the item's data and the choice is found again by id, so it
            // survives renaming and reordering. A phase with id 7 and a blank name is listed as
            // "Phase 7".
            cbo_phase_select->addItem(name.isEmpty() ? QStringLiteral("Phase %1").arg(phase.id) : name,
                                      phase.id);
        }
        // The earlier choice wins if its phase still exists, and otherwise the window's active
        // phase is tried.
        int index = remembered ? cbo_phase_select->findData(*remembered) : -1;
        if (index < 0 && fallback)
            index = cbo_phase_select->findData(*fallback);
        if (index >= 0)
            cbo_phase_select->setCurrentIndex(index);
    }
    // Scope index 1 means one phase; the other indexes are treated as the whole project
    // throughout.
    const bool phase_mode = cbo_summary_scope->currentIndex() == 1;
    lbl_phase_select->setVisible(phase_mode);
    cbo_phase_select->setVisible(phase_mode);
    cbo_phase_select->setEnabled(phase_mode && cbo_phase_select->count() > 0);
}

std::optional<int> EmailSendDialog::_selected_email_phase_id() const
{
    if (cbo_phase_select == nullptr || cbo_phase_select->currentIndex() < 0)
        return std::nullopt;
    // Data that does not convert to an int gives nullopt, so it cannot pass for a phase with id 0.
    bool ok = false;
    const int id = cbo_phase_select->currentData().toInt(&ok);
    return ok ? std::optional<int>(id) : std::nullopt;
}

void EmailSendDialog::_on_summary_scope_changed()
{
    _populate_phase_combo();
    _populate_summary_tree();
    _populate_subcomponent_list();
    _render_preview();
}

void EmailSendDialog::_on_phase_selection_changed()
{
    // In project scope the phase has no influence on either list, so nothing is rebuilt.
    if (cbo_summary_scope->currentIndex() != 1)
        return;
    _populate_summary_tree();
    _populate_subcomponent_list();
    _render_preview();
}

void EmailSendDialog::_toggle_content_mode()
{
    // Only what is shown changes: what is checked in the hidden list still counts.
    const bool budget = cbo_content_mode->currentIndex() != 1;
    summary_tree->setVisible(budget);
    subcomponent_list->setVisible(!budget);
}

void EmailSendDialog::fill_summary_tree(const EmailTreeNode& tree, bool label_missing_leaves)
{
    fill_summary_tree(summary_tree_build(tree, label_missing_leaves));
}

void EmailSendDialog::fill_summary_tree(const SummaryTreeBuild& build)
{
    _updating_summary_checks = true;
    summary_tree->setUpdatesEnabled(false);
    summary_tree->clear();
    // The items are made and linked while no view holds them, and the view then takes every top
    // row at once: one insertion instead of one per row.
    QList<QTreeWidgetItem*> tops;
    // Holds the chain of items from the top row down to the last one made. For depths 0, 1, 2, 1
    // the fourth row cuts the chain to one item, the first row, and becomes its child. A depth may
    // rise by at most one from row to row: a bigger jump would make resize() add null pointers,
    // and back() would then be null.
    std::vector<QTreeWidgetItem*> open;
    for (const SummaryRow& row : build.rows) {
        QTreeWidgetItem* item = summary_item(row, Qt::Unchecked);
        open.resize(static_cast<std::size_t>(row.depth));
        if (open.empty())
            tops.append(item);
        else
            open.back()->addChild(item);
        open.push_back(item);
    }
    summary_tree->addTopLevelItems(tops);
    // Expansion is a state of the view, so it can only be set once the items are in it.
    summary_tree->expandAll();
    summary_tree->setUpdatesEnabled(true);
    _updating_summary_checks = false;
}

void EmailSendDialog::drop_summary_tree_build()
{
    // Nothing is cancelled: a worker may run on, but its result no longer matches the generation
    // and is ignored. If build 4 is pending and this makes the counter 5, the callback of build 4
    // returns without touching the tree.
    ++_summary_tree_generation;
    _summary_tree_building = false;
    summary_tree->setEnabled(true);
    lbl_summary_building->setVisible(false);
}

std::uint64_t EmailSendDialog::begin_summary_tree_build()
{
    // Ends the wait for any earlier build and moves the counter on. The value returned below is
    // the one that the new build's callback has to compare with.
    drop_summary_tree_build();
    _updating_summary_checks = true;
    summary_tree->clear();
    _updating_summary_checks = false;
    // The heading names belong to the tree just emptied, so they go together with the scope they
    // were taken for.
    _summary_code_names.clear();
    _summary_code_names_scope.reset();
    _summary_tree_building = true;
    summary_tree->setEnabled(false);
    lbl_summary_building->setVisible(true);
    // The preview is drawn from an empty tree here, so no lines of the previous selection remain
    // in it during the build.
    _render_preview();
    return _summary_tree_generation;
}

void EmailSendDialog::_populate_summary_tree()
{
    // Out of date, the budget is built on a worker first and the tree made from it then; the tab is
    // drawn and answers meanwhile.
    if (!budget_controller::budget_rows_current(window) && !window._refreshing_budget_views) {
        const std::uint64_t generation = begin_summary_tree_build();
        // The callback may come after the composer is gone. The pointer therefore has to be tested
        // before the generation, which is read through it.
        QPointer<EmailSendDialog> self(this);
        budget_controller::when_budget_current(window, [self, generation] {
            if (self && generation == self->_summary_tree_generation)
                self->_populate_summary_tree_from_budget();
        });
        return;
    }
    _populate_summary_tree_from_budget();
}

void EmailSendDialog::_populate_summary_tree_from_budget()
{
    const int scope = cbo_summary_scope->currentIndex();
    const std::optional<int> phase = scope == 1 ? _selected_email_phase_id() : std::nullopt;
    // What the tree is built from is taken here (the current budget rows among it); the tree itself
    // and its rows are made on a worker, and the tab is drawn meanwhile.
    std::optional<budget_controller::EmailTreeSource> source;
    // In phase scope without any phases there is nothing to build from. The source stays empty and
    // the worker then returns an empty tree.
    if (scope != 1 || phase || !window.phase_section().phases.empty())
        guarded_step(window, "_email_evs_tree",
                     [&] { source = budget_controller::_email_tree_source(window, scope, phase); });
    // Starts a new generation even when _populate_summary_tree has just begun one, so from here on
    // only this worker's result counts.
    const std::uint64_t generation = begin_summary_tree_build();

    // The watcher dies with the composer, and the work holds nothing of it: a composer closed
    // meanwhile is never called back.
    auto* watcher = new QFutureWatcher<SummaryTreeBuild>(this);
    // Connected before setFuture, so that a worker that finishes at once is still noticed.
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, generation, scope, phase] {
        watcher->deleteLater();
        if (generation != _summary_tree_generation)
            return;
        std::optional<SummaryTreeBuild> build;
        try {
            // An exception thrown on the worker comes out again here. It is logged, build stays
            // empty and the tree is shown blank but enabled, without heading names.
            build = watcher->future().takeResult();
        } catch (const std::exception& failure) {
            window._log_exception(QStringLiteral("_email_evs_tree"), failure);
        }
        // Has to follow the generation check above, because it moves the counter on itself.
        drop_summary_tree_build();
        fill_summary_tree(build ? *build : SummaryTreeBuild{});
        if (build) {
            _summary_code_names = build->code_names;
            _summary_code_names_scope = std::make_pair(scope, phase);
        }
        _render_preview();
    });
    // The source is moved into the task, which thus owns all it reads.
    watcher->setFuture(QtConcurrent::run([source = std::move(source)] {
        return summary_tree_build(source ? budget_controller::build_email_tree(*source) : EmailTreeNode{},
                                  false);
    }));
}

void EmailSendDialog::_open_budget_picker()
{
    const int scope = cbo_summary_scope->currentIndex();
    const std::optional<int> phase = scope == 1 ? _selected_email_phase_id() : std::nullopt;
    EmailTreeNode tree;
    // Unlike the normal fill, this builds the tree on the calling thread. The picker dialog opens
    // only if the result is empty.
    guarded_step(window, "_email_evs_tree",
                 [&] { tree = budget_controller::_email_evs_tree(window, scope, phase); });
    // What is picked here replaces whatever tree is still being built.
    drop_summary_tree_build();
    if (!tree.empty()) {
        fill_summary_tree(tree, true);
        _summary_code_names = email_tree_code_names(tree);
        _summary_code_names_scope = std::make_pair(scope, phase);
        _render_preview();
        return;
    }
    BudgetPickerDialog picker(window, scope, this);
    if (window.prompts.run_dialog(picker) != QDialog::Accepted)
        return;
    const std::vector<Json> entries = picker.selected_entries();
    if (entries.empty())
        return;
    // The heading is created directly in the widget, so setting its text and check state emits
    // itemChanged. The flag keeps the handler from acting on a half-built tree.
    _updating_summary_checks = true;
    summary_tree->clear();
    auto* top = new QTreeWidgetItem(summary_tree);
    top->setText(0, QStringLiteral("Selected items"));
    top->setFlags(kCheckRowFlags);
    top->setCheckState(0, Qt::Checked);
    // Entries are hung below a heading, not put at the top, because _selected_summary_entries
    // collects only from the children of top rows. They start checked, as the user has just chosen
    // them.
    for (const Json& entry : entries)
        top->addChild(entry_row(entry, Qt::Checked));
    summary_tree->expandAll();
    _updating_summary_checks = false;
    _render_preview();
}

void EmailSendDialog::_populate_subcomponent_list()
{
    const bool project = cbo_summary_scope->currentIndex() != 1;
    const std::optional<int> phase = project ? std::nullopt : _selected_email_phase_id();
    // The quantities of every item's sub-components over the take-off are worked out on a worker
    // from a copy of the project; the tab is drawn meanwhile and the list filled when they are there.
    std::shared_ptr<const ProjectState> copy;
    guarded_step(window, "_populate_subcomponent_list",
                 [&] { copy = budget_controller::copy_project_for_worker(window); });
    // A counter apart from the tree's, so rebuilding one list does not discard a running build of
    // the other. Raising it before the copy is tested also voids an older worker when no copy
    // could be made.
    const std::uint64_t generation = ++_subcomponent_list_generation;
    subcomponent_list->clear();
    _subcomponent_list_building = copy != nullptr;
    subcomponent_list->setEnabled(!_subcomponent_list_building);
    _toggle_content_mode();
    _render_preview();
    if (!copy)
        return;

    using Entries = std::vector<SubcomponentSummaryEntry>;
    // The watcher dies with the composer, and the work holds nothing of it.
    auto* watcher = new QFutureWatcher<Entries>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, generation, project] {
        watcher->deleteLater();
        if (generation != _subcomponent_list_generation)
            return;
        // Stays empty if the worker failed, which leaves the list blank but usable again.
        Entries entries;
        try {
            entries = watcher->future().takeResult();
        } catch (const std::exception& failure) {
            window._log_exception(QStringLiteral("_populate_subcomponent_list"), failure);
        }
        _subcomponent_list_building = false;
        subcomponent_list->setEnabled(true);
        {
            // The items are created inside the list, so each setter would otherwise emit
            // itemChanged and redraw the preview. One redraw follows after the loop.
            const QSignalBlocker blocker(subcomponent_list);
            for (const SubcomponentSummaryEntry& entry : entries) {
                auto* item = new QListWidgetItem(entry.label, subcomponent_list);
                item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
                item->setCheckState(Qt::Unchecked);
                item->setData(kEntryRole,
                              QString::fromStdString(dump_json(subcomponent_entry_json(entry, project), -1)));
            }
        }
        _toggle_content_mode();
        _render_preview();
    });
    // The shared pointer keeps the project copy alive until the work is done, even if the composer
    // closes first. Cache and calculator are local to the run, so neither is shared with the GUI
    // thread.
    watcher->setFuture(QtConcurrent::run([copy, project, phase]() -> Entries {
        QuantityCache cache;
        const QuantityCalculator calculator;
        return state_subcomponent_summary_entries(*copy, cache, calculator, project, phase);
    }));
}

void EmailSendDialog::_on_summary_item_changed(QTreeWidgetItem* item, int column)
{
    // The changes made below come back through this same slot, and the flag stops them. Other
    // columns hold no check box.
    if (_updating_summary_checks || item == nullptr || column != 0)
        return;
    _updating_summary_checks = true;
    set_descendants(item, item->checkState(0));
    // Goes from the nearest parent up, since each level is worked out from children that must
    // already be right. With three children, one checked gives a partial parent, three a checked
    // one and none an unchecked one. A partly checked child counts for some but not for checked,
    // so its parent is partial too.
    for (QTreeWidgetItem* parent = item->parent(); parent != nullptr; parent = parent->parent()) {
        int checked = 0;
        bool some = false;
        for (int i = 0; i < parent->childCount(); ++i) {
            const Qt::CheckState state = parent->child(i)->checkState(0);
            checked += state == Qt::Checked ? 1 : 0;
            some = some || state != Qt::Unchecked;
        }
        parent->setCheckState(0, checked == parent->childCount() ? Qt::Checked
                                 : some                          ? Qt::PartiallyChecked
                                                                 : Qt::Unchecked);
    }
    _updating_summary_checks = false;
    _render_preview();
}

// Gives the checked entries in the order of the rows. Whether the tree is visible plays no part.
std::vector<Json> EmailSendDialog::_selected_summary_entries() const
{
    std::vector<Json> out;
    if (summary_tree == nullptr)
        return out;
    // Top-level rows are code groups or "Selected items", never entries themselves.
    for (int i = 0; i < summary_tree->topLevelItemCount(); ++i) {
        const QTreeWidgetItem* top = summary_tree->topLevelItem(i);
        for (int c = 0; c < top->childCount(); ++c)
            collect_checked(top->child(c), out);
    }
    return out;
}

std::vector<Json> EmailSendDialog::_selected_subcomponent_entries() const
{
    std::vector<Json> out;
    if (subcomponent_list == nullptr)
        return out;
    for (int row = 0; row < subcomponent_list->count(); ++row) {
        const QListWidgetItem* item = subcomponent_list->item(row);
        if (item->checkState() != Qt::Checked)
            continue;
        // A checked row whose JSON cannot be read is left out.
        if (auto entry = entry_of(item->data(kEntryRole)))
            out.push_back(std::move(*entry));
    }
    return out;
}

QString EmailSendDialog::_format_summary_text(const std::vector<Json>& entries)
{
    return services::selection_lines_text(labels_of(entries));
}

QString EmailSendDialog::_format_subcomponents_text(const std::vector<Json>& entries)
{
    return services::selection_lines_text(labels_of(entries));
}

void EmailSendDialog::_insert_summary_into_body()
{
    const QStringList labels = labels_of(_selected_summary_entries());
    // With nothing checked the body stays as it is, without a lone heading.
    if (labels.isEmpty())
        return;
    txt_body->setPlainText(services::body_with_selection(txt_body->toPlainText(),
                                                         QStringLiteral("Selected quantities:"), labels));
}

void EmailSendDialog::_insert_subcomponents_into_body()
{
    const QStringList labels = labels_of(_selected_subcomponent_entries());
    if (labels.isEmpty())
        return;
    txt_body->setPlainText(services::body_with_selection(txt_body->toPlainText(),
                                                         QStringLiteral("Selected subcomponents:"), labels));
}

void EmailSendDialog::on_project_replaced()
{
    _update_email_log_button();
    _update_signature_summary();
    // The old project's lines name measurements and items of a project that is gone: none of them
    // may reach a workbook, viewer file or package.
    drop_summary_tree_build();
    _updating_summary_checks = true;
    summary_tree->clear();
    _updating_summary_checks = false;
    ++_subcomponent_list_generation;
    _subcomponent_list_building = false;
    subcomponent_list->setEnabled(true);
    subcomponent_list->clear();
    _summary_code_names.clear();
    _summary_code_names_scope.reset();
    // Set before the visibility test: a visible composer rebuilds at once and clears it, a hidden
    // one keeps it until showEvent.
    _selection_lists_stale = true;
    if (isVisible())
        rebuild_selection_lists();
    _render_preview();
}

} // namespace kelvoran::ui
