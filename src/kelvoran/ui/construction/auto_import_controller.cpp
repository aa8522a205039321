/*
 * Turns a rectangle dragged on the current PDF page into construction templates in the library.
 * Starting a capture sets a pending flag together with the rectangle tool mode; the released
 * rectangle then goes through word extraction, a review dialog and the append to the library.
 * Extraction and review each end the run with a status text when they yield nothing, and neither
 * changes the library. The pending flag links the start to the release, so it is set before the
 * drag and cleared first thing when the rectangle arrives. Refresh and saving come after the
 * append, so a failure there does not undo the import.
 */
#include "kelvoran/ui/construction/auto_import_controller.h"

#include "kelvoran/auto/construction_import.h"
#include "kelvoran/codes/units.h"
#include "kelvoran/pdf/pdf_engine.h"
#include "kelvoran/project/pdf_section.h"
#include "kelvoran/project/price_section.h"
#include "kelvoran/project/standard_section.h"
#include "kelvoran/templates/buildup_reader.h"
#include "kelvoran/templates/construction_rows.h"
#include "kelvoran/templates/construction_vocabulary.h"
#include "kelvoran/ui/construction/auto_import_review_dialog.h"
#include "kelvoran/ui/construction/auto_import_state.h"
#include "kelvoran/ui/construction/construction_controller.h"
#include "kelvoran/ui/construction/construction_tab_state.h"
#include "kelvoran/ui/layout/layout_panels.h"
#include "kelvoran/ui/measuring/plan_previews.h"
#include "kelvoran/ui/pdf/pdf_view.h"
#include "kelvoran/ui/window/main_window.h"
#include "kelvoran/ui/window/tool_controller.h"
#include "kelvoran/ui/window/window_toolkit.h"

#include <QPushButton>
#include <QTabWidget>

namespace kelvoran::ui::auto_import_controller {

namespace {

const QString kTitle = QStringLiteral("Auto constructions");

// Null stands for no document, whether no path is set or the path is empty, so callers test one
// pointer instead of the path's two empty forms.
const PdfDocument* current_document(const KelvoranQt& win)
{
    if (!win.pdf_section().current_pdf || win.pdf_section().current_pdf->isEmpty())
        return nullptr;
    return win.pdf_section()._pdf_state.document(*win.pdf_section().current_pdf);
}

// The display tool is first mapped to its measurement tool, because the default units are looked
// up by unit system and measurement tool.
QString unit_for_type(const KelvoranQt& win, const QString& type)
{
    return default_unit_label_for_system(win.standard_section().unit_system,
                                         _measurement_tool_for_display(type));
}

// A value is returned only when a document exists and current_page is a zero-based page of it:
// with 5 pages, 0 to 4 pass while -1 and 5 give nothing. Callers rely on this and use
// current_document without testing it again.
std::optional<PdfRect> current_page_rect(const KelvoranQt& win, const QRectF& scene_rect)
{
    const PdfDocument* doc = current_document(win);
    if (doc == nullptr || win.pdf_section().current_page < 0 ||
        win.pdf_section().current_page >= doc->page_count())
        return std::nullopt;
    return pdf_view::scene_rect_to_pdf_rect(win, scene_rect);
}

// The region's text for the box that says why nothing was recognised.
QString region_text(const KelvoranQt& win, const QRectF& scene_rect)
{
    // This runs while a message about a failed recognition is being put together, possibly after
    // the same page has already failed to read. Any exception therefore becomes an empty text, and
    // the message says that no text was found.
    try {
        const std::optional<PdfRect> rect = current_page_rect(win, scene_rect);
        if (!rect)
            return {};
        return extract_text_from_rect(*current_document(win), win.pdf_section().current_page, *rect)
            .trimmed();
    } catch (...) {
        return {};
    }
}

// The Takeoff Types tab with its "Auto" list: the capture had taken the user to the plan.
void show_auto_list(KelvoranQt& win)
{
    if (win.tabs != nullptr && win.tab_constructions != nullptr)
        win.tabs->setCurrentWidget(win.tab_constructions);
    QTabWidget* tabs = win.construction_left_tabs;
    if (tabs == nullptr)
        return;
    // The list is found by its caption, since no index for it is kept here. The first caption
    // containing "auto" in any case wins; without a match the current tab stays.
    for (int i = 0; i < tabs->count(); ++i) {
        if (tabs->tabText(i).contains(QLatin1String("auto"), Qt::CaseInsensitive)) {
            tabs->setCurrentIndex(i);
            return;
        }
    }
}

} // namespace

void connect_controls(KelvoranQt& win)
{
    const char* operation = "start_auto_construction_import_from_pdf";
    // Without a construction tab the whole window is searched. Buttons are recognised by the
    // operation name stored in their property, so a button with another operation name is left
    // unbound.
    QWidget* page = win.tab_constructions != nullptr ? win.tab_constructions : static_cast<QWidget*>(&win);
    for (QPushButton* button : page->findChildren<QPushButton*>()) {
        if (button->property(panels::PENDING_OPERATION_PROPERTY).toString() == QLatin1String(operation))
            bind(win, button, operation, [&win] { start_auto_construction_import_from_pdf(win); });
    }
}

void start_auto_construction_import_from_pdf(KelvoranQt& win)
{
    if (!win.pdf_section().current_pdf || win.pdf_section().current_pdf->isEmpty()) {
        win.prompts.information(&win, kTitle, QStringLiteral("Load a PDF first."));
        return;
    }
    // Sub-component captures use the same SubRectSelect mode, so the mode alone cannot tell what
    // the rectangle is for. This flag makes the difference.
    win._auto_import->_pending_construction_auto_import = true;
    // The rectangle is read for the table alone, never also for an item's sub-components.
    win._pending_sub_item_index.reset();
    win.mode = ToolMode::SubRectSelect;
    tool_controller::clear_temp_graphics(win);
    plan_previews::clear_auto_rect(win);
    tool_controller::update_cursor(win);
    // The button sits on the construction tab; the rectangle is dragged on the plan.
    if (win.tabs != nullptr && win.tab_measure != nullptr)
        win.tabs->setCurrentWidget(win.tab_measure);
    set_status(win, QStringLiteral("Auto constructions: drag a rectangle around the construction table."));
}

bool capture_pending(const KelvoranQt& win)
{
    return win._auto_import->_pending_construction_auto_import;
}

void cancel_capture(KelvoranQt& win)
{
    // Only the flag is lowered here; the tool mode and the visible tab stay as they are, and
    // changing them is up to the caller.
    win._auto_import->_pending_construction_auto_import = false;
}

void _handle_auto_construction_import_rect(KelvoranQt& win, const QRectF& scene_rect)
{
    // Cleared before any work, so that every way out below, including an early return or an
    // exception, leaves no capture pending for the next rectangle.
    win._auto_import->_pending_construction_auto_import = false;
    const std::vector<Json> templates = _extract_auto_construction_templates_from_rect(win, scene_rect);
    if (templates.empty()) {
        // The region is read a second time as plain text, so the user can tell a selection without
        // text from text that did not form columns. The preview stops after 1000 characters to
        // keep the box readable.
        const QString text = region_text(win, scene_rect);
        QString message = QStringLiteral("No construction columns were recognized.\n\n");
        if (text.isEmpty())
            message += QStringLiteral("No text was found in the selected area.");
        else
            message += QStringLiteral("Text preview:\n") + text.left(1000);
        win.prompts.information(&win, kTitle, message);
        set_status(win, QStringLiteral("Auto constructions: no templates found."));
        return;
    }
    const std::optional<std::vector<Json>> reviewed = _review_auto_construction_templates(win, templates);
    // A cancelled dialog gives no value and an OK with no row ticked gives an empty list; both
    // count as a cancelled import.
    if (!reviewed || reviewed->empty()) {
        set_status(win, QStringLiteral("Auto constructions: import cancelled."));
        return;
    }
    const int kept = apply_auto_construction_import(win, *reviewed);
    set_status(win, QStringLiteral("Auto constructions: imported %1 construction template(s).").arg(kept));
}

std::vector<Json> _extract_auto_construction_templates_from_rect(KelvoranQt& win, const QRectF& scene_rect)
{
    try {
        // current_page_rect has checked the document and page, so the document can be dereferenced
        // below. A rectangle without area ends here, before the page text is fetched.
        const std::optional<PdfRect> rect = current_page_rect(win, scene_rect);
        if (!rect || rect->is_empty())
            return {};
        const auto page = current_document(win)->page_text(win.pdf_section().current_page);
        if (!page)
            return {};
        const std::vector<PdfWord> words = rect_words(*page, *rect);
        // The reader gets the words and the rectangle's left and right edges, and calls back with
        // a code and its lines to have a template built from them.
        return auto_construction_templates_from_words(
            words, rect->x0, rect->x1, [&win](const QString& code, const QStringList& lines) {
                return _auto_construction_template_from_lines(win, code, lines);
            });
    } catch (const std::exception& failure) {
        // A page that cannot be read shows as a region without columns, with its text preview.
        win._log_exception(QStringLiteral("_extract_auto_construction_templates_from_rect"), failure);
        return {};
    }
}

std::optional<Json> _auto_construction_template_from_lines(const KelvoranQt& win, const QString& code,
                                                           const QStringList& lines)
{
    AutoTemplateServices services;
    // The callbacks hold the window by reference. They live in a local object that is handed over
    // for this one call.
    services.default_unit_for_type = [&win](const QString& type) { return unit_for_type(win, type); };
    services.code_meta_for_code = [&win](const QString& c) { return _code_meta_for_code(win, c); };
    services.classification = win.standard_section().classification;
    return auto_construction_template_from_lines(code, lines, services);
}

std::optional<std::vector<Json>> _review_auto_construction_templates(KelvoranQt& win,
                                                                     const std::vector<Json>& rows)
{
    AutoConstructionReviewDialog dialog(
        rows, [&win](const QString& type) { return unit_for_type(win, type); }, &win);
    if (win.prompts.run_dialog(dialog) != QDialog::Accepted)
        return std::nullopt;
    // The dialog hands out a reference to its own list; the returned optional takes a copy before
    // the dialog is destroyed at the end of this function.
    return dialog.reviewed_rows();
}

int apply_auto_construction_import(KelvoranQt& win, const std::vector<Json>& rows)
{
    namespace cc = construction_controller;
    // Edits waiting in the tab's sub-component table go into the target they were made on first.
    guarded_step(win, "apply_auto_construction_import_flush",
                 [&win] { cc::_flush_active_sublayer_edits(win); });
    // The append stands outside the try block, so the count returned at the end holds even when
    // the refresh or the save below fails.
    const int kept = append_auto_construction_templates(win.price_section().construction_types, rows);
    try {
        cc::refresh_construction_tab(win);
        show_auto_list(win);
        cc::construction_save(win);
        // A library file that could not be written (its box is shown) is written by the next
        // project autosave; the templates stay in the window meanwhile.
        if (win._construction->book_sync.changed)
            win.autosave_project();
    } catch (const std::exception& failure) {
        win._log_exception(QStringLiteral("apply_auto_construction_import"), failure);
        // The save may not have been reached when an exception arrives, so the project autosave is
        // requested as a fallback, in a guarded step of its own.
        guarded_step(win, nullptr, [&win] { win.autosave_project(); });
    }
    return kept;
}

} // namespace kelvoran::ui::auto_import_controller
