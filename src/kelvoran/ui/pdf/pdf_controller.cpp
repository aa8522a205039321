/*
 * Ties the PDF list and its buttons to the project's PDF state and to the page shown on the plan.
 * The adding, deleting and renaming actions ask the user first, change the PDF state, then patch
 * the list to match, and finish with a status line and an autosave. Each list entry carries its
 * PDF's key as item data, and that key links the entry to the state's order and documents. Code
 * that moves the selection itself blocks the list's signals, because a selection signal makes the
 * handler load a page. Notices of changes made elsewhere arrive in on_change, which rebuilds or
 * refreshes what they touch.
 */
#include "kelvoran/ui/pdf/pdf_controller.h"

#include "kelvoran/base/logging_utils.h"
#include "kelvoran/project/display_section.h"
#include "kelvoran/project/pdf_section.h"
#include "kelvoran/project/pdf_state.h"
#include "kelvoran/project/session_section.h"
#include "kelvoran/ui/auto/auto_rooms_controller.h"
#include "kelvoran/ui/layout/layout_panels.h"
#include "kelvoran/ui/pdf/graphics.h"
#include "kelvoran/ui/pdf/pdf_view.h"
#include "kelvoran/ui/pdf/scale_controller.h"
#include "kelvoran/ui/pdf/tile_renderer.h"
#include "kelvoran/ui/window/main_window.h"
#include "kelvoran/ui/window/tool_controller.h"
#include "kelvoran/ui/window/window_toolkit.h"

#include <QComboBox>
#include <QFileInfo>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTimer>
#include <QVariant>

#include <exception>

namespace kelvoran::ui::pdf_controller {

namespace {

// The key an entry of the PDF list carries, none for an entry without one.
std::optional<QString> entry_key(const KelvoranQt& win, int index)
{
    // Callers may pass any index, also the -1 of an empty list, and a window without a list; each
    // of these gives no key.
    if (win.cb_pdf == nullptr || index < 0 || index >= win.cb_pdf->count())
        return std::nullopt;
    const QVariant data = win.cb_pdf->itemData(index);
    if (!data.isValid() || data.isNull())
        return std::nullopt;
    const QString key = data.toString();
    // An empty text counts as no key, so callers need to test just the optional.
    if (key.isEmpty())
        return std::nullopt;
    return key;
}

PdfGraphicsView* active_plan_view(KelvoranQt& win)
{
    // Null when the window has no view or shows one of another class, so callers test it before
    // use.
    return qobject_cast<PdfGraphicsView*>(win.view);
}

void hook_plan_view(KelvoranQt& win, QGraphicsView* view)
{
    auto* plan = qobject_cast<PdfGraphicsView*>(view);
    if (plan == nullptr)
        return;
    // The view calls this at a left press, so the mode in force at that moment decides whether the
    // press pans. The window is held by reference and must outlive the view's use of it.
    plan->set_tool_mode_source([&win] { return win.mode; });
    // True tells the view that the tool's cursor is back. If the update throws, the view catches
    // it at the end of the pan and shows the arrow instead.
    plan->set_cursor_restorer([&win] {
        tool_controller::update_cursor(win);
        return true;
    });
}

} // namespace

// Meant to run once the widgets exist. A second call would connect the tile timer again, and each
// tick would then refresh the tiles twice.
void connect_controls(KelvoranQt& win)
{

    bind(win, win.btn_add_pdf, "action_add_pdf", [&win] { pdf_controller::action_add_pdf(win); });
    bind(win, win.btn_rename_pdf, "action_rename_pdf", [&win] { pdf_controller::action_rename_pdf(win); });
    bind(win, win.btn_del_pdf, "action_del_pdf", [&win] { pdf_controller::action_del_pdf(win); });
    bind(win, win.btn_prev, "prev_page", [&win] { pdf_view::prev_page(win); });
    bind(win, win.btn_next, "next_page", [&win] { pdf_view::next_page(win); });
    // Both rotate buttons share one action name; the sign of the quarter turn is all that differs.
    bind(win, win.btn_rotate_left, "_rotate_current_pdf", [&win] { pdf_view::rotate_current_pdf(win, -90); });
    bind(win, win.btn_rotate_right, "_rotate_current_pdf", [&win] { pdf_view::rotate_current_pdf(win, 90); });

    // The list passes its index on, which is -1 once it has been emptied; on_pdf_changed deals
    // with that.
    bind(win, win.cb_pdf, "_on_pdf_changed",
         [&win](int index) { pdf_controller::on_pdf_changed(win, index); });
    bind(win, win.cb_quality, "_on_quality_changed", [&win] { pdf_view::on_quality_changed(win); });

    hook_plan_view(win, win.measure_view);
    hook_plan_view(win, win.earthworks_view);

    if (win._tile_timer != nullptr) {
        // The tile workspace is the connection's context object, so Qt drops the connection when
        // the workspace is destroyed and no later tick reaches it.
        QObject::connect(
            win._tile_timer, &QTimer::timeout, &tile_renderer::workspace(win),
            safe_slot(
                QStringLiteral("refresh_tiles"), [&win] { tile_renderer::refresh_tiles(win); }, &win, false));
    }
}

// ---- Adding -----------------------------------------------------------------------------------------

void action_add_pdf(KelvoranQt& win)
{
    const QStringList paths = win.prompts.open_file_names(&win, QStringLiteral("Add PDFs"), QString(),
                                                          QStringLiteral("PDF (*.pdf)"));
    if (paths.isEmpty())
        return;
    add_pdf_files(win, paths);
}

// Registers every file first and decides afterwards what to show, so a batch loads at most one
// page here. A file that fails to open is reported and skipped, and the rest still go in.
void add_pdf_files(KelvoranQt& win, const QStringList& paths)
{
    if (paths.isEmpty())
        return;
    // Stays parallel to paths: names[i] is the file name of paths[i], which the loop below relies
    // on.
    QStringList names;
    for (const QString& path : paths)
        names << QFileInfo(path).fileName();

    const QString suggestion = common_prefix_fuzzy(names);
    QString prefix = suggestion;
    // Names without a common prefix raise no question, and the prefix stays empty.
    if (!suggestion.isEmpty()) {
        const std::optional<QString> entered =
            win.prompts.text(&win, QStringLiteral("Trim PDF prefix"),
                             QStringLiteral("Remove this prefix from all added PDF file names:"), suggestion);
        // Cancel keeps the suggestion; OK takes the text as entered, an empty one trimming nothing.
        prefix = entered.value_or(suggestion);
    }

    // Decided for the batch as a whole: one large file among ten turns fast mode on, and a batch
    // without one turns it off.
    bool fast_mode = false;
    bool registered_any = false;
    QStringList status_lines;
    std::optional<QString> first_new;
    for (qsizetype i = 0; i < paths.size(); ++i) {
        const QString& path = paths[i];
        const QFileInfo info(path);
        if (info.exists() && kelvoran::is_fast_mode_file(info.size()))
            fast_mode = true;
        const QString display = trimmed_pdf_name(names[i], prefix);
        AddPdfResult added;
        try {
            added = kelvoran::add_pdf(win.pdf_section()._pdf_state, path, display);
        } catch (const std::exception& failure) {
            win.prompts.critical(&win, QStringLiteral("PDF error"),
                                 pdf_open_failure_text(path, QString::fromUtf8(failure.what())));
            continue;
        }
        registered_any = true;
        // Noted before the check for new entries, so a repair is reported also for a PDF the
        // project already had.
        if (added.repaired)
            status_lines << pdf_repaired_status(display, added.pages);
        // A PDF that was already registered has its entry, and a second one would carry the same
        // key twice.
        if (!added.is_new)
            continue;
        if (win.cb_pdf != nullptr) {
            // The list shows the new entry without loading it: the batch decides below what to show.
            const QSignalBlocker blocker(win.cb_pdf);
            // The key goes in as item data, where entry_key and findData look for it. A combo box
            // that was empty selects its first entry by itself, which would otherwise start a load
            // here.
            win.cb_pdf->addItem(display, added.key);
        }
        if (!first_new)
            first_new = added.key;
    }

    // A page already on the plan stays there; the first new PDF is shown just when none is. The
    // selection moves with signals blocked, since on_pdf_changed would otherwise load the same
    // page a second time.
    if (!win.pdf_section().current_pdf && first_new) {
        if (win.cb_pdf != nullptr) {
            const QSignalBlocker blocker(win.cb_pdf);
            const int index = win.cb_pdf->findData(*first_new);
            if (index >= 0)
                win.cb_pdf->setCurrentIndex(index);
        }
        pdf_view::load_pdf_page(win, first_new, 0);
    }

    PdfGraphicsView* plan = active_plan_view(win);
    if (fast_mode) {
        // The scene zoom stays: only the raster quality, from the next render on, and the drawing
        // hints change.
        win.display_section()._render_dpi = fast_mode_dpi(win.display_section()._render_dpi);
        if (plan != nullptr)
            plan->set_fast_mode(true);
        // Put in front of the repair lines, and built after the assignment above so that it names
        // the new resolution.
        status_lines.prepend(fast_mode_status(win.display_section()._render_dpi));
    } else if (plan != nullptr) {
        plan->set_fast_mode(false);
    }
    // A repaired drawing may lack what the damage took, so its line stays beside fast mode's.
    if (!status_lines.isEmpty())
        set_status(win, status_lines.join(QLatin1Char(' ')));

    // The PDF on the plan comes first; the first new one stands in when nothing is current even
    // after the load above.
    const std::optional<QString> scale_key =
        win.pdf_section().current_pdf ? win.pdf_section().current_pdf : first_new;
    if (scale_key) {
        // Written as a negated comparison so that a NaN scale counts as unset too, along with zero
        // and negative ones.
        if (!(scale_for(win.pdf_section()._pdf_state, scale_key) > 0.0))
            guarded_step(win, nullptr, [&win] { scale_controller::show_set_scale_button(win); });
    }

    // Comes after the resolution is settled, because on_change answers this notice by syncing the
    // quality list.
    announce(win, Change::PdfAdded);

    // A project that gained or replaced a PDF has changed: closing it now must not lose the PDF.
    if (registered_any)
        win.autosave_project();
}

// ---- Deleting ---------------------------------------------------------------------------------------

void action_del_pdf(KelvoranQt& win)
{
    if (win.cb_pdf == nullptr)
        return;
    const int index = win.cb_pdf->currentIndex();
    if (index < 0)
        return;
    // Key and name are read while the entry and its record still exist; the name is needed again
    // for the status line at the end.
    const std::optional<QString> key = entry_key(win, index);
    const QString name = key ? display_for(win.pdf_section()._pdf_state, key) : QStringLiteral("this PDF");
    if (!confirm(win.prompts, &win, QStringLiteral("Confirm Deletion"), pdf_delete_question(name)))
        return;

    PdfRemovalSummary summary;
    if (key)
        summary = count_pdf_contents(win, *key);
    // The count rises even for an entry without a key, while the set takes real keys.
    guarded_step(win, nullptr, [&win, &key] {
        ++win.session_section()._intentional_pdf_delete_count;
        if (key)
            win.session_section()._intentional_deleted_pdf_keys.insert(*key);
    });

    // The list selects the entry now at this place (or the last one) and its handler shows it; an
    // emptied list hands the handler -1, which does nothing.
    win.cb_pdf->removeItem(index);

    if (key) {
        summary = remove_pdf_from_project(win, *key);
        tile_renderer::forget_pdf(win, *key);
        // The removed drawing's segments would otherwise hold memory until they aged out.
        tool_controller::drop_pdf_snap_segments(win, *key);
        auto_rooms_controller::forget_pdf_drawings(win, *key);
    }

    // Still true when the list's handler did not move on to another PDF. Deleting the sole entry
    // is such a case: the handler gets -1, returns at once, and the deleted key is still the
    // current one.
    if (key && win.pdf_section().current_pdf && *win.pdf_section().current_pdf == *key) {
        std::optional<QString> next;
        // Takes the first PDF in project order that has a document. The const view keeps the loop
        // from detaching the shared list, and next holds its own copy of the key.
        for (const QString& candidate : std::as_const(win.pdf_section()._pdf_state.order)) {
            if (win.pdf_section()._pdf_state.has_document(candidate)) {
                next = candidate;
                break;
            }
        }
        if (next) {
            pdf_view::load_pdf_page(win, next, 0);
        } else {
            // With no document left, the current PDF, page, render key and captions are all put
            // back to the empty state, so nothing goes on referring to the deleted page.
            win.pdf_section().current_pdf.reset();
            win.pdf_section().current_page = 0;
            guarded_step(win, nullptr, [&win] { pdf_view::end_page_editing(win); });
            pdf_view::clear_scene(win);
            win._auto_page_array.reset();
            win._last_render_key.reset();
            if (win.lbl_page != nullptr)
                win.lbl_page->setText(QStringLiteral("Page: 0/0"));
            if (win.lbl_scale_val != nullptr)
                win.lbl_scale_val->setText(QStringLiteral("Not set"));
        }
    }

    // The page caption, what was drawn from the removed records and the summaries follow, in the
    // order of the change notices.
    announce(win, Change::PdfRemoved);

    set_status(win, pdf_removed_status(name, summary));
    win.autosave_project();
}

// ---- Renaming ---------------------------------------------------------------------------------------

void action_rename_pdf(KelvoranQt& win)
{
    // A missing list and an empty selection both become -1 and get the same message.
    const int index = win.cb_pdf != nullptr ? win.cb_pdf->currentIndex() : -1;
    if (index < 0) {
        win.prompts.information(&win, QStringLiteral("Rename PDF"), QStringLiteral("Select a PDF first."));
        return;
    }
    const std::optional<QString> key = entry_key(win, index);
    if (!key)
        return;
    const QString current = pdf_rename_current_name(win.pdf_section()._pdf_state, *key);
    const std::optional<QString> entered = win.prompts.text(
        &win, QStringLiteral("Rename PDF"), QStringLiteral("PDF name in this project:"), current);
    // Cancel ends here, whereas an emptied text goes on to rename_pdf and comes back as EmptyName
    // with a warning.
    if (!entered)
        return;
    const PdfRenameOutcome outcome = rename_pdf(win.pdf_section()._pdf_state, *key, *entered);
    if (outcome.kind == PdfRenameOutcome::Kind::EmptyName) {
        win.prompts.warning(&win, QStringLiteral("Rename PDF"), outcome.message);
        return;
    }
    // The same name again needs neither a status line nor a save.
    if (outcome.kind == PdfRenameOutcome::Kind::Unchanged)
        return;
    // Changes the entry's text alone. Its key stays, so lookups by key still find it.
    guarded_step(win, nullptr, [&win, index, &outcome] { win.cb_pdf->setItemText(index, outcome.new_name); });
    guarded_step(win, nullptr, [&win] { pdf_view::refresh_lbl_page(win); });
    set_status(win, outcome.message);
    win.autosave_project();
}

// ---- The PDF list -----------------------------------------------------------------------------------

std::optional<QString> valid_pdf_key(KelvoranQt& win, const std::optional<QString>& key)
{
    // Failures handed to the callback go to the log and raise no dialog.
    return kelvoran::valid_pdf_key(win.pdf_section()._pdf_state, key,
                                   [&win](const QString&, const std::exception& failure) {
                                       win._log_exception(QStringLiteral("open_lazy_pdf"), failure);
                                   });
}

void set_combo_to_key(KelvoranQt& win, const QString& key)
{
    QComboBox* combo = win.cb_pdf;
    if (combo == nullptr || !win.pdf_section()._pdf_state.order.contains(key))
        return;
    const int index = combo->findData(key);
    if (index < 0)
        return;
    // on_pdf_changed calls this function itself; without the blocker, moving the selection would
    // run that handler again from within.
    const QSignalBlocker blocker(combo);
    try {
        const QString name = display_for(win.pdf_section()._pdf_state, key);
        // An empty display name leaves the entry's present text, so no blank line appears in the
        // list.
        if (!name.isEmpty() && combo->itemText(index) != name)
            combo->setItemText(index, name);
        if (combo->currentIndex() != index)
            combo->setCurrentIndex(index);
    } catch (...) {
        // The blocker gives the list its signals back whatever happened.
    }
}

// Shows the first page of the chosen PDF. When its document is not at hand, valid_pdf_key supplies
// the key to show, and the list is moved to that key before the page loads.
void on_pdf_changed(KelvoranQt& win, int idx)
{
    if (idx < 0)
        return;
    try {
        const std::optional<QString> key = entry_key(win, idx);
        if (key && win.pdf_section()._pdf_state.has_document(*key)) {
            pdf_view::load_pdf_page(win, key, 0);
            return;
        }
        const std::optional<QString> replacement = valid_pdf_key(win, key);
        if (!replacement)
            return;
        set_combo_to_key(win, *replacement);
        pdf_view::load_pdf_page(win, replacement, 0);
    } catch (const std::exception& failure) {
        // Runs from a signal, and Qt does not support exceptions leaving a slot, so a failed load
        // ends as a log entry and a status line.
        win._log_exception(QStringLiteral("on_pdf_changed"), failure);
        set_status(win, QStringLiteral("PDF change failed: ") + QString::fromUtf8(failure.what()));
    }
}

// Fills the list in project order, so an entry's index equals its key's place in the order. The
// undo branch of on_change relies on this. Signals are blocked, so the caller has to load the
// page.
void rebuild_pdf_list(KelvoranQt& win)
{
    if (win.cb_pdf == nullptr)
        return;
    const QSignalBlocker blocker(win.cb_pdf);
    win.cb_pdf->clear();
    for (const QString& key : win.pdf_section()._pdf_state.order)
        win.cb_pdf->addItem(display_for(win.pdf_section()._pdf_state, key), key);
}

// ---- Change notices ---------------------------------------------------------------------------------

void on_change(KelvoranQt& win, Change changes)
{
    // A replaced project refreshes list, page and quality in full, so the branch returns without
    // looking at the other flags.
    if (any_of(changes, Change::ProjectReplaced)) {
        guarded_step(win, "open_project_pdf_list", [&win] { rebuild_pdf_list(win); });
        guarded_step(win, "open_project_page", [&win] {
            const std::optional<QString> key = valid_pdf_key(win, win.pdf_section().current_pdf);
            // Without a usable key the stored page number means nothing, so page 0 goes with the
            // empty key.
            pdf_view::load_pdf_page(win, key, key ? win.pdf_section().current_page : 0);
        });
        guarded_step(win, "open_project_quality", [&win] { pdf_view::sync_quality_combo(win); });
        return;
    }
    if (any_of(changes, Change::HistoryRestored)) {
        // A step across an import of pages takes its PDFs out of the order, or brings them back.
        if (win.cb_pdf != nullptr) {
            QStringList listed;
            for (int i = 0; i < win.cb_pdf->count(); ++i)
                listed << win.cb_pdf->itemData(i).toString();
            // Compares keys and their sequence: a list of A, B against an order of just A is
            // rebuilt, while an equal one is left alone.
            if (listed != win.pdf_section()._pdf_state.order)
                guarded_step(win, "undo_pdf_list", [&win] { rebuild_pdf_list(win); });
        }
        // A step back to before the first PDF came in (an import of pages into an empty project)
        // leaves no page to show: the plan empties instead of keeping the page that went.
        if (!win.pdf_section().current_pdf && win.pdf_section()._pdf_state.order.isEmpty()) {
            guarded_step(win, "undo_empty_plan", [&win] { pdf_view::load_pdf_page(win, std::nullopt, 0); });
            return;
        }
        if (!win.pdf_section().current_pdf ||
            !win.pdf_section()._pdf_state.has_document(*win.pdf_section().current_pdf))
            return;
        // The place in the order serves as the list index, as both now hold the same keys in the
        // same sequence. A key missing from the order gives -1, which the next check turns away.
        const int index =
            static_cast<int>(win.pdf_section()._pdf_state.order.indexOf(*win.pdf_section().current_pdf));
        if (win.cb_pdf != nullptr && index >= 0 && index < win.cb_pdf->count()) {
            const QSignalBlocker blocker(win.cb_pdf);
            win.cb_pdf->setCurrentIndex(index);
        }
        // The page shows the restored scale and rotation; the measurement graphics come with it.
        pdf_view::load_pdf_page(win, win.pdf_section().current_pdf, win.pdf_section().current_page);
        return;
    }
    // One notice may carry several flags, so these two checks are independent: PdfAdded together
    // with ScaleChanged refreshes both the quality list and the page caption.
    if (any_of(changes, Change::PdfAdded))
        pdf_view::sync_quality_combo(win);
    if (any_of(changes, Change::PdfRemoved | Change::UnitsChanged | Change::ScaleChanged))
        pdf_view::refresh_lbl_page(win);
}

} // namespace kelvoran::ui::pdf_controller
