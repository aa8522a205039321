/*
 * Checks chosen finish layer items for measurements that overlap, lists what was found in a
 * dialog, and marks or deletes the suspects. The action runs in one line: choose items, search,
 * then run the dialog over the issues. Showing an issue closes the dialog but leaves focus and
 * problem sets in the window, so the review goes on over the drawn page; deleting keeps the dialog
 * open and searches again. The focus set is the master of that shared state: the other sets are
 * cut down to it, so it has to be filled first, and emptying it also empties what the two query
 * functions at the end return.
 */
#include "kelvoran/ui/finishes/finish_overlap_review.h"

#include "kelvoran/base/text_fold.h"
#include "kelvoran/measuring/measurement_delete.h"
#include "kelvoran/project/pdf_section.h"
#include "kelvoran/project/pdf_state.h"
#include "kelvoran/project/takeoff_section.h"
#include "kelvoran/quantities/value_recompute.h"
#include "kelvoran/ui/layout/layout_panels.h"
#include "kelvoran/ui/measuring/measurement_graphics.h"
#include "kelvoran/ui/measuring/selection_controller.h"
#include "kelvoran/ui/measuring/vertex_controller.h"
#include "kelvoran/ui/pdf/pdf_controller.h"
#include "kelvoran/ui/pdf/pdf_view.h"
#include "kelvoran/ui/project/state_controller.h"
#include "kelvoran/ui/quantities/quantity_controller.h"
#include "kelvoran/ui/window/main_window.h"
#include "kelvoran/ui/window/tool_controller.h"
#include "kelvoran/ui/window/window_toolkit.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QGraphicsItem>
#include <QGraphicsScene>
#include <QGraphicsView>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <exception>

namespace kelvoran::ui::finish_overlap_review {

namespace mg = measurement_graphics;

namespace {

// Compared with the property on the window's actions and also passed to bind, so a change here has
// to be matched where the actions get that property.
constexpr const char* kOperation = "action_check_finish_layer_overlaps";
constexpr const char* kUndoNote = "Delete finish layer overlap";

QString box_title()
{
    return QStringLiteral("Finish overlaps");
}

// The suspects and references of the running review. The window's graphics state holds the focus
// and problem sets that drawing and picking read; these two only the review itself reads, so they
// live beside the window rather than in it.
class ReviewSets : public QObject
{
public:
    // The parent is the window, which deletes this object along with its other children.
    explicit ReviewSets(QObject* parent)
        : QObject(parent)
    {
        // The class declares no Q_OBJECT and so shares QObject's meta-object; this name is what
        // the lookup finds it by, and the string has to stay the same in both places.
        setObjectName(QStringLiteral("finish_overlap_review_sets"));
    }
    std::set<int> suspects;
    std::set<int> references;
};

// Null until a first issue has been shown, since the const lookup doesn't create the sets. Callers
// treat null as empty sets.
ReviewSets* review_sets(const KelvoranQt& win)
{
    return win.findChild<ReviewSets*>(QStringLiteral("finish_overlap_review_sets"),
                                      Qt::FindDirectChildrenOnly);
}

ReviewSets& review_sets(KelvoranQt& win)
{
    // The cast picks the const overload; without it this function would call itself without end.
    if (ReviewSets* sets = review_sets(static_cast<const KelvoranQt&>(win)))
        return *sets;
    return *new ReviewSets(&win);
}

// Keeps the ids that are also in the window's focus set. With ids {3, 5, 9} and focus {5, 9, 12}
// the result is {5, 9}; an empty focus gives an empty result.
std::set<int> within_focus(const KelvoranQt& win, const std::set<int>& ids)
{
    const std::set<int>& focus = mg::finish_overlap_focus_ids(win);
    std::set<int> out;
    std::set_intersection(ids.begin(), ids.end(), focus.begin(), focus.end(), std::inserter(out, out.end()));
    return out;
}

// Linear search by id. The pointer goes into the window's own measurement list, so don't keep it
// across a change to that list; null means the measurement is gone.
const Measurement* measurement_with_id(const KelvoranQt& win, int id)
{
    for (const Measurement& m : win.takeoff_section().measurements) {
        if (m.id == id)
            return &m;
    }
    return nullptr;
}

// The list of the issues found for the chosen items, and its buttons.
class OverlapsDialog : public QDialog
{
public:
    OverlapsDialog(KelvoranQt& win, std::set<int> chosen)
        : QDialog(&win)
        , win_(win)
        , chosen_(std::move(chosen))
    {
        setWindowTitle(QStringLiteral("Finish Layer Overlaps"));
        resize(760, 460);
        auto* layout = new QVBoxLayout(this);
        auto* note =
            new QLabel(QStringLiteral("Selected same-name Finish Layer measurements that overlap on the "
                                      "same PDF/page. Double-click a row or use Show to inspect the "
                                      "location."));
        note->setWordWrap(true);
        layout->addWidget(note);
        list_ = new QListWidget;
        list_->setObjectName(QStringLiteral("finish_overlap_list"));
        layout->addWidget(list_, 1);
        // Close has the reject role, so it arrives through rejected. The two buttons added below
        // have roles that trigger neither accepted nor rejected, which is why their clicks are
        // connected one by one.
        auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close);
        QPushButton* show = buttons->addButton(QStringLiteral("Show"), QDialogButtonBox::ActionRole);
        QPushButton* remove =
            buttons->addButton(QStringLiteral("Delete shown duplicate"), QDialogButtonBox::DestructiveRole);
        layout->addWidget(buttons);
        connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
        connect(show, &QPushButton::clicked, this, [this] { show_current(); });
        connect(list_, &QListWidget::itemDoubleClicked, this, [this] { show_current(); });
        connect(remove, &QPushButton::clicked, this, [this] { delete_current(); });
    }

    // Keeps list row i and issues_[i] in step, which current() relies on. Pointers handed out by
    // current() before this call are no longer valid after it.
    void fill(const std::vector<finishes::FinishOverlapIssue>& issues)
    {
        issues_ = issues;
        list_->clear();
        for (const finishes::FinishOverlapIssue& issue : issues_)
            list_->addItem(finishes::finish_overlap_row_text(
                issue, display_for(win_.pdf_section()._pdf_state, issue.pdf_path)));
        // Selects a row at once so that Show and Delete have something to act on without a click
        // first.
        if (list_->count() > 0)
            list_->setCurrentRow(0);
    }

private:
    const finishes::FinishOverlapIssue* current() const
    {
        // The row is -1 when nothing is selected or the list is empty, and the callers then do
        // nothing.
        const int row = list_->currentRow();
        if (row < 0 || static_cast<std::size_t>(row) >= issues_.size())
            return nullptr;
        return &issues_[static_cast<std::size_t>(row)];
    }

    // Searches again with the threshold of the first search and the present chosen_, so chosen_
    // must already match the current item indices.
    void rebuild()
    {
        fill(_find_finish_layer_overlap_issues(win_, finishes::kFinishOverlapThreshold, chosen_));
    }

    void show_current()
    {
        const finishes::FinishOverlapIssue* issue = current();
        if (issue == nullptr)
            return;
        // Qt doesn't support exceptions leaving a slot, so a failure ends here in the log and the
        // dialog stays open.
        try {
            // Accepting closes the dialog so the user can look at the page. When the measurement
            // no longer exists the result is false and the list stays up.
            if (show_issue(*issue))
                accept();
        } catch (const std::exception& failure) {
            win_._log_exception(QStringLiteral("show_finish_overlap"), failure);
        } catch (...) {
            win_._log_exception(QStringLiteral("show_finish_overlap"));
        }
    }

    // Moves the window to the suspect's page and sets up the review for that whole page, not just
    // for the row picked. Returns false, with nothing changed, when the suspect is gone.
    bool show_issue(const finishes::FinishOverlapIssue& issue)
    {
        const Measurement* suspect = measurement_with_id(win_, issue.measurement_id);
        if (suspect == nullptr)
            return false;
        // Taken as copies, so the pointer into the measurement list isn't needed once the page is
        // loaded and drawn.
        const QString pdf = suspect->pdf_path;
        const int page = suspect->page_index;
        std::vector<finishes::FinishOverlapIssue> on_page;
        for (const finishes::FinishOverlapIssue& other : issues_) {
            if (other.pdf_path == pdf && other.page_index == page)
                on_page.push_back(other);
        }
        // The page comes from the measurement but the filter compares the paths and pages stored
        // in the issues. If those differ, the picked issue still gets shown.
        if (on_page.empty())
            on_page.push_back(issue);

        // The page is loaded only when it isn't the current one; drawing it again below happens in
        // both cases.
        if (!win_.pdf_section().current_pdf || *win_.pdf_section().current_pdf != pdf ||
            win_.pdf_section().current_page != page) {
            if (win_.pdf_section()._pdf_state.order.contains(pdf))
                pdf_controller::set_combo_to_key(win_, pdf);
            pdf_view::load_pdf_page(win_, pdf, page);
        }
        pdf_view::render_current_page(win_);
        vertex_controller::_clear_edit_handles(win_);
        mg::clear_measurement_selection_outline(win_);
        win_.mode = ToolMode::Select;
        tool_controller::update_cursor(win_);
        win_._edit_mid.reset();

        // One id can land in both sets. If 12 overlaps {7, 9} and 9 overlaps {7}, the suspects are
        // {9, 12}, the references {7, 9} and the problems {7, 9, 12}.
        std::set<int> suspects;
        std::set<int> references;
        for (const finishes::FinishOverlapIssue& found : on_page) {
            suspects.insert(found.measurement_id);
            references.insert(found.overlap_ids.begin(), found.overlap_ids.end());
        }
        // The focus takes in each checked finish layer of the chosen items on this page,
        // overlapping or not, so the rest can be drawn as the green ones.
        std::set<int> focus;
        for (const Measurement& m : win_.takeoff_section().measurements) {
            if (m.pdf_path == pdf && m.page_index == page && chosen_.count(m.item_idx) > 0 &&
                finishes::is_checked_finish_layer(win_.takeoff_section().items, m))
                focus.insert(m.id);
        }
        std::set<int> problems = suspects;
        problems.insert(references.begin(), references.end());
        // Has to come before the within_focus calls below, which read this very set; with the old
        // focus still in place they would drop the new ids.
        mg::finish_overlap_focus_ids(win_) = focus;
        mg::finish_overlap_problem_ids(win_) = within_focus(win_, problems);
        ReviewSets& sets = review_sets(win_);
        sets.suspects = within_focus(win_, suspects);
        sets.references = within_focus(win_, references);
        if (win_.scene != nullptr)
            win_.scene->clearSelection();
        mg::restore_item_opacities(win_);

        // The box starts inside out, so min_x <= max_x holds only once a finite point was seen;
        // otherwise the view stays where it is. Points (10, 20) and (50, 80) centre it on (30,
        // 50).
        double min_x = INFINITY, min_y = INFINITY, max_x = -INFINITY, max_y = -INFINITY;
        for (const Measurement& m : win_.takeoff_section().measurements) {
            if (focus.count(m.id) == 0)
                continue;
            for (const Point& p : m.points) {
                // A single infinite coordinate would carry the centre off to infinity.
                if (!std::isfinite(p.x) || !std::isfinite(p.y))
                    continue;
                min_x = std::min(min_x, p.x);
                min_y = std::min(min_y, p.y);
                max_x = std::max(max_x, p.x);
                max_y = std::max(max_y, p.y);
            }
        }
        if (win_.view != nullptr && min_x <= max_x)
            win_.view->centerOn((min_x + max_x) / 2.0, (min_y + max_y) / 2.0);
        mg::refresh_finish_overlap_review_markers(win_);
        mg::restore_item_opacities(win_);
        set_status(win_,
                   QStringLiteral("Finish overlap review: showing %1 issue(s), %2 measurement(s). Red = "
                                  "suspected overlap, green = other selected Finish Layers on this page. "
                                  "Esc or selecting a new item ends review.")
                       .arg(on_page.size())
                       .arg(focus.size()));
        return true;
    }

    void delete_current()
    {
        const finishes::FinishOverlapIssue* issue = current();
        if (issue == nullptr)
            return;
        try {
            // The id goes over by value, because deleting refills issues_ and leaves the issue
            // pointer dangling.
            delete_issue(issue->measurement_id);
        } catch (const std::exception& failure) {
            win_._log_exception(QStringLiteral("delete_finish_overlap"), failure);
        } catch (...) {
            win_._log_exception(QStringLiteral("delete_finish_overlap"));
        }
    }

    void delete_issue(int mid)
    {
        const Measurement* suspect = measurement_with_id(win_, mid);
        // The measurement went away since the list was filled, so the stale row is replaced by a
        // new search instead of asking about it.
        if (suspect == nullptr) {
            rebuild();
            return;
        }
        const QMessageBox::StandardButton answer = win_.prompts.question(
            this, QStringLiteral("Delete Finish Layer overlap"),
            QStringLiteral("Delete the shown duplicate measurement #%1?\n\nThe overlapping reference "
                           "measurement(s) will remain.")
                .arg(mid),
            QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
        if (answer != QMessageBox::Yes)
            return;
        // Comes after the confirmation, so a refusal leaves no undo step, and before the deletion,
        // while the project still has the measurement.
        state_controller::push_undo(win_, QString::fromLatin1(kUndoNote));
        const ProjectState& project = win_;
        const MeasurementDeletion done = delete_measurements(
            win_.takeoff_section().measurements, win_.takeoff_section().items.size(), {mid},
            [&project](const Measurement& m) { return is_finish_layer_measurement(project, m); });
        // Works from the ids the deletion reports rather than from mid, so graphics and sets
        // follow what was really removed.
        selection_controller::remove_measurement_graphics_by_ids(win_, done.deleted_ids);
        // The suspect and reference sets may keep the id: they are cut down to the focus when
        // read, so taking it out of the focus hides it there too.
        for (int id : done.deleted_ids) {
            mg::finish_overlap_focus_ids(win_).erase(id);
            mg::finish_overlap_problem_ids(win_).erase(id);
        }
        vertex_controller::_clear_edit_handles(win_);
        mg::clear_measurement_selection_outline(win_);
        guarded_step(win_, "delete_finish_overlap_recompute",
                     [this] { quantity_controller::_recompute_measurements_values(win_); });
        if (!done.affected_items.empty()) {
            // Worked out before the prompt, because deleting items shifts the indices and these
            // numbers would then point at other items.
            const std::set<int> empty = items_without_measurements(done.affected_items);
            if (selection_controller::prompt_delete_empty_items_after_measurements(win_, done.affected_items))
                forget_deleted_items(empty);
        }
        pdf_view::render_current_page(win_);
        // The review goes on over the layers that are left: their markers are drawn again.
        if (!mg::finish_overlap_focus_ids(win_).empty())
            mg::refresh_finish_overlap_review_markers(win_);
        win_.refresh_summaries();
        win_.autosave_project();
        win_._persist_delete_now();
        // Runs after chosen_ was renumbered, or the search would look at the wrong items.
        rebuild();
        set_status(win_, QStringLiteral("Deleted Finish Layer overlap measurement #%1.").arg(mid));
    }

    // Picks the candidates no measurement points to any more. With candidates {2, 4} and
    // measurements left on item 4 alone, the result is {2}.
    std::set<int> items_without_measurements(const std::set<int>& candidates) const
    {
        std::set<int> empty;
        for (int index : candidates) {
            if (std::none_of(win_.takeoff_section().measurements.begin(),
                             win_.takeoff_section().measurements.end(),
                             [index](const Measurement& m) { return m.item_idx == index; }))
                empty.insert(index);
        }
        return empty;
    }

    // The items the empty-item prompt deleted leave the chosen set, and the chosen items after them
    // move down with their indices.
    void forget_deleted_items(const std::set<int>& deleted)
    {
        std::set<int> kept;
        for (int index : chosen_) {
            if (deleted.count(index) > 0)
                continue;
            // Counts the deleted indices smaller than this one, which is how far it moves down.
            // With chosen {1, 3, 5} and deleted {3}, 1 stays, 3 is dropped and 5 becomes 4.
            const auto below = std::distance(deleted.begin(), deleted.lower_bound(index));
            kept.insert(index - static_cast<int>(below));
        }
        chosen_ = std::move(kept);
    }

    KelvoranQt& win_;
    // Item indices, not identities, so they have to be renumbered whenever this dialog's deletion
    // removes items.
    std::set<int> chosen_;
    std::vector<finishes::FinishOverlapIssue> issues_;
    QListWidget* list_ = nullptr;
};

} // namespace

// Looks through the actions that exist at the time of the call, so it has to run after they are
// created and given their operation property. If several carry this operation, each is bound.
void connect_controls(KelvoranQt& win)
{
    for (QAction* action : win.findChildren<QAction*>()) {
        if (action->property(panels::PENDING_OPERATION_PROPERTY).toString() == QLatin1String(kOperation))
            bind(win, action, kOperation, [&win] { action_check_finish_layer_overlaps(win); });
    }
}

std::vector<finishes::FinishOverlapIssue>
_find_finish_layer_overlap_issues(const KelvoranQt& win, double threshold, const std::set<int>& item_indices)
{
    const PdfState& pdfs = win.pdf_section()._pdf_state;
    return finishes::find_finish_layer_overlap_issues(
        win.takeoff_section().items, win.takeoff_section().measurements,
        [&pdfs](const QString& key) { return scale_for(pdfs, key); }, threshold, item_indices);
}

// No value means there is nothing to check: no finish layers, a cancelled dialog or no ticked row.
// The user has been told where a message is due, so the caller just returns. A returned set is
// never empty.
std::optional<std::set<int>> _choose_finish_layer_overlap_items(KelvoranQt& win)
{
    const std::map<int, int> counts = finishes::finish_layer_counts_by_item(
        win.takeoff_section().items, win.takeoff_section().measurements);
    if (counts.empty()) {
        win.prompts.information(&win, box_title(),
                                QStringLiteral("No Finish Layer measurements were found."));
        return std::nullopt;
    }
    struct Row
    {
        QString fold;
        QString text;
        int index;
    };
    std::vector<Row> rows;
    for (const auto& [index, count] : counts) {
        // The keys of counts are indices into the item list. A blank name is shown as "Unnamed"
        // but still sorts by its own text, not by that word.
        const QString name = win.takeoff_section().items[static_cast<std::size_t>(index)].name;
        const QString shown = name.trimmed().isEmpty() ? QStringLiteral("Unnamed") : name;
        rows.push_back({casefold(name), QStringLiteral("%1 (%2 measurements)").arg(shown).arg(count), index});
    }
    // The map hands out rows by rising item index and the stable sort keeps that order for equal
    // names, so "Paint" at 2 stays ahead of "paint" at 4.
    std::stable_sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) { return a.fold < b.fold; });

    QDialog dialog(&win);
    dialog.setWindowTitle(QStringLiteral("Choose Finish Layers"));
    dialog.resize(520, 520);
    auto* layout = new QVBoxLayout(&dialog);
    auto* note = new QLabel(
        QStringLiteral("Select which Finish Layer item types should be checked for duplicate overlaps."));
    note->setWordWrap(true);
    layout->addWidget(note);
    auto* list = new QListWidget;
    list->setObjectName(QStringLiteral("finish_overlap_items"));
    for (const Row& row : rows) {
        auto* entry = new QListWidgetItem(row.text, list);
        entry->setFlags(entry->flags() | Qt::ItemIsUserCheckable);
        entry->setCheckState(Qt::Checked);
        // Sorting broke the link between row number and item index, so the index travels with the
        // entry and is read back from it after the dialog.
        entry->setData(Qt::UserRole, row.index);
    }
    layout->addWidget(list, 1);
    auto* row_buttons = new QHBoxLayout;
    auto* select_all = new QPushButton(QStringLiteral("Select all"));
    auto* clear_all = new QPushButton(QStringLiteral("Clear all"));
    const auto tick_all = [list](Qt::CheckState state) {
        for (int i = 0; i < list->count(); ++i)
            list->item(i)->setCheckState(state);
    };
    QObject::connect(select_all, &QPushButton::clicked, &dialog, [tick_all] { tick_all(Qt::Checked); });
    QObject::connect(clear_all, &QPushButton::clicked, &dialog, [tick_all] { tick_all(Qt::Unchecked); });
    row_buttons->addWidget(select_all);
    row_buttons->addWidget(clear_all);
    row_buttons->addStretch(1);
    layout->addLayout(row_buttons);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    layout->addWidget(buttons);

    if (win.prompts.run_dialog(dialog) != QDialog::Accepted)
        return std::nullopt;
    std::set<int> chosen;
    for (int i = 0; i < list->count(); ++i) {
        if (list->item(i)->checkState() == Qt::Checked)
            chosen.insert(list->item(i)->data(Qt::UserRole).toInt());
    }
    if (chosen.empty()) {
        win.prompts.information(&win, box_title(),
                                QStringLiteral("No Finish Layer item types were selected."));
        return std::nullopt;
    }
    return chosen;
}

void action_check_finish_layer_overlaps(KelvoranQt& win)
{
    const std::optional<std::set<int>> chosen = _choose_finish_layer_overlap_items(win);
    if (!chosen)
        return;
    // Searches before the dialog is built, so a search that finds nothing ends with a message
    // instead of an empty list.
    const std::vector<finishes::FinishOverlapIssue> issues =
        _find_finish_layer_overlap_issues(win, finishes::kFinishOverlapThreshold, *chosen);
    if (issues.empty()) {
        win.prompts.information(
            &win, box_title(),
            QStringLiteral("No overlapping selected Finish Layer measurements were found."));
        return;
    }
    OverlapsDialog dialog(win, *chosen);
    dialog.fill(issues);
    win.prompts.run_dialog(dialog);
}

// Cut down to the focus at each call, so ids left over from an ended review or a deleted
// measurement don't come back. Empty before the first review.
std::set<int> _finish_overlap_suspect_ids(const KelvoranQt& win)
{
    const ReviewSets* sets = review_sets(win);
    return sets == nullptr ? std::set<int>{} : within_focus(win, sets->suspects);
}

// Works like the suspect query; an id may be returned by both when a measurement is suspected
// itself and also overlapped by another suspect.
std::set<int> _finish_overlap_reference_ids(const KelvoranQt& win)
{
    const ReviewSets* sets = review_sets(win);
    return sets == nullptr ? std::set<int>{} : within_focus(win, sets->references);
}

} // namespace kelvoran::ui::finish_overlap_review
