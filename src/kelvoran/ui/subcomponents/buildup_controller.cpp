/*
 * Turns layer descriptions, read from a dragged PDF region or typed in, into sub-component rows of
 * a takeoff item, or compares their cost with the item's present rows. The choice box either asks
 * for text at once or arms a rectangle capture, whose release reads the region and joins the same
 * apply or compare step. Between arming and release the target index, its uid and the compare flag
 * wait in the window's state. Text entry, OCR and the review let other events run, so the item is
 * looked up again by uid after them. Applying takes its undo step only once the review is
 * accepted, then stores the rows and refreshes what depends on them.
 */
#include "kelvoran/ui/subcomponents/buildup_controller.h"

#include "kelvoran/ui/auto/room_name_sample_controller.h"

#include "kelvoran/codes/units.h"
#include "kelvoran/items/sublayer_apply.h"
#include "kelvoran/pdf/pdf_engine.h"
#include "kelvoran/project/pdf_section.h"
#include "kelvoran/project/standard_section.h"
#include "kelvoran/project/takeoff_section.h"
#include "kelvoran/templates/buildup_reader.h"
#include "kelvoran/templates/sublayer_payload.h"
#include "kelvoran/ui/codes/code_controller.h"
#include "kelvoran/ui/construction/auto_import_controller.h"
#include "kelvoran/ui/items/item_flow_seams.h"
#include "kelvoran/ui/items/item_tree.h"
#include "kelvoran/ui/measuring/cutout_promotion_controller.h"
#include "kelvoran/ui/measuring/plan_previews.h"
#include "kelvoran/ui/pdf/pdf_view.h"
#include "kelvoran/ui/prices/pricebook_builder_controller.h"
#include "kelvoran/ui/prices/subcomponent_costs.h"
#include "kelvoran/ui/project/state_controller.h"
#include "kelvoran/ui/subcomponents/buildup_review_dialog.h"
#include "kelvoran/ui/subcomponents/buildup_state.h"
#include "kelvoran/ui/subcomponents/buildup_templates.h"
#include "kelvoran/ui/subcomponents/sublayer_actions.h"
#include "kelvoran/ui/subcomponents/sublayer_classes.h"
#include "kelvoran/ui/subcomponents/sublayer_table_controller.h"
#include "kelvoran/ui/subcomponents/sublayer_table_state.h"
#include "kelvoran/ui/window/main_window.h"
#include "kelvoran/ui/window/tool_controller.h"
#include "kelvoran/ui/window/tool_handlers.h"
#include "kelvoran/ui/window/window_toolkit.h"

#include <QApplication>
#include <QGraphicsRectItem>
#include <QGraphicsScene>
#include <QInputDialog>
#include <QMenu>
#include <QMouseEvent>
#include <QPen>
#include <QProgressDialog>
#include <QPushButton>

#include <cmath>

namespace kelvoran::ui::buildup_controller {

namespace {

const QString kTitle = QStringLiteral("Subcomponents");

// With three items 0 to 2 pass; -1, used here for "no item", fails, and an empty list rejects
// every index.
bool valid_item(const KelvoranQt& win, int index)
{
    return index >= 0 && static_cast<std::size_t>(index) < win.takeoff_section().items.size();
}

const PdfDocument* current_document(const KelvoranQt& win)
{
    // A path that was never set and an empty path both count as no document. Callers test the
    // result for null before they read a page.
    if (!win.pdf_section().current_pdf || win.pdf_section().current_pdf->isEmpty())
        return nullptr;
    return win.pdf_section()._pdf_state.document(*win.pdf_section().current_pdf);
}

// A multi-line text asked through the prompt seam's dialog run; nothing on Cancel.
std::optional<QString> ask_text(KelvoranQt& win, const QString& title, const QString& label)
{
    QInputDialog dialog(&win);
    dialog.setObjectName(QStringLiteral("buildup_text_input"));
    dialog.setWindowTitle(title);
    dialog.setLabelText(label);
    // The plain text editor accepts line breaks, which the callers need because they ask for one
    // layer per line.
    dialog.setOption(QInputDialog::UsePlainTextEditForTextInput, true);
    dialog.setInputMode(QInputDialog::TextInput);
    if (win.prompts.run_dialog(dialog) != QDialog::Accepted)
        return std::nullopt;
    // Accepting an empty field returns an empty string, which is not the same as the nullopt of
    // Cancel: the callers go on with it and report that no layers were found.
    return dialog.textValue();
}

std::vector<Json> rows_from_text(KelvoranQt& win, const QString& text)
{
    // Trimming takes white space off the two ends only; the line breaks between layers stay.
    return sublayer_records(win._buildup->_layer_service.build_from_text(text.trimmed()));
}

// ---- The rectangle on the plan ------------------------------------------------------------------

void style_band(QGraphicsRectItem* band)
{
    QPen pen(QColor(QStringLiteral("#d29922")));
    pen.setWidthF(1.2);
    // A cosmetic pen keeps its width on screen at every zoom level, so the dashes stay thin on an
    // enlarged plan.
    pen.setCosmetic(true);
    pen.setStyle(Qt::DashLine);
    band->setPen(pen);
    // An alpha of 35 out of 255 is about 14 percent, which leaves the plan text under the band
    // readable.
    band->setBrush(QColor(210, 153, 34, 35));
}

bool capture_press(KelvoranQt& win, QMouseEvent* event, const QPointF& scene_point)
{
    // Other buttons and a window without a scene are turned down before any capture state changes.
    if (event->button() != Qt::LeftButton || win.scene == nullptr)
        return false;
    // Clears the band of an earlier drag first, since the start point and the item pointer below
    // are about to be overwritten.
    plan_previews::clear_auto_rect(win);
    win._auto_rect_start = scene_point;
    auto* band = new QGraphicsRectItem(QRectF(scene_point, scene_point));
    style_band(band);
    band->setZValue(15.0);
    // The scene takes ownership of the band; the window's pointer to it merely lets the move step
    // resize it and has to be given up when the band is removed.
    win.scene->addItem(band);
    win._auto_rect_item = band;
    return true;
}

bool capture_move(KelvoranQt& win, QMouseEvent*, const QPointF& scene_point)
{
    // Moves count only between a press that was accepted and its release.
    if (!win._auto_rect_start || win._auto_rect_item == nullptr)
        return false;
    // Normalizing lets the user drag in any direction: from (100, 80) to (40, 30) gives a
    // rectangle at (40, 30) that is 60 wide and 50 high instead of negative sizes.
    win._auto_rect_item->setRect(QRectF(*win._auto_rect_start, scene_point).normalized());
    return true;
}

bool capture_release(KelvoranQt& win, QMouseEvent* event, const QPointF& scene_point)
{
    if (event->button() != Qt::LeftButton || !win._auto_rect_start)
        return false;
    // The rectangle is worked out before the previews are cleared, so the handlers below do not
    // depend on the drag's state. A click without a drag passes on an empty rectangle.
    const QRectF rect = QRectF(*win._auto_rect_start, scene_point).normalized();
    plan_previews::clear_auto_rect(win);
    // The tool goes back to Select before a handler runs, because a handler may open dialogs or
    // wait for OCR, and mouse input in that time must not start another capture.
    win.mode = ToolMode::Select;
    tool_controller::update_cursor(win);
    // One capture serves several purposes; a construction table waiting comes first.
    if (auto_import_controller::capture_pending(win))
        auto_import_controller::_handle_auto_construction_import_rect(win, rect);
    else if (win._pending_auto_room_name_sample)
        room_name_sample_controller::handle_auto_room_name_sample_rect(win, rect);
    else
        _handle_subcomponents_from_rect(win, rect);
    return true;
}

// ---- Waiting for OCR -----------------------------------------------------------------------------

// A busy box with Cancel shown while the OCR program runs; the window keeps painting meanwhile.
class OcrWait
{
public:
    explicit OcrWait(KelvoranQt& win)
        : win_(win)
    {
        // The callback holds this object's address, so it may not outlive the object: the
        // destructor takes it out again, and copying is deleted.
        win_._buildup->_layer_service.ocr.keep_waiting = [this] { return poll(); };
        // The user waits at the window: a recognition still running after a minute has hung.
        win_._buildup->_layer_service.ocr.time_limit_ms = 60000;
    }
    ~OcrWait()
    {
        win_._buildup->_layer_service.ocr.keep_waiting = nullptr;
        // The box is still null when poll was not called, and deleting a null pointer does
        // nothing.
        delete box_;
    }
    OcrWait(const OcrWait&) = delete;
    OcrWait& operator=(const OcrWait&) = delete;

private:
    // Called by the service while it waits; false tells it that the user has cancelled.
    bool poll()
    {
        // The box is created at the first poll, so an extraction that does not have to wait for
        // OCR shows none.
        if (box_ == nullptr) {
            // Minimum and maximum are both 0, which makes Qt show a busy indicator instead of a
            // percentage.
            box_ = new QProgressDialog(QStringLiteral("Reading the region's text (OCR)…"),
                                       QStringLiteral("Cancel"), 0, 0, &win_);
            box_->setObjectName(QStringLiteral("ocr_wait"));
            box_->setWindowTitle(QStringLiteral("Layers"));
            // Events are processed during the wait, so the modal box is what keeps the user from
            // working in the main window meanwhile.
            box_->setWindowModality(Qt::WindowModal);
            box_->setMinimumDuration(0);
            box_->show();
        }
        // Handles pending events for at most 20 ms. Without this the window would not repaint and
        // a click on Cancel would not arrive, so wasCanceled could not turn true.
        QApplication::processEvents(QEventLoop::AllEvents, 20);
        return !box_->wasCanceled();
    }

    KelvoranQt& win_;
    QProgressDialog* box_ = nullptr;
};

} // namespace

QAction* add_menu_entry(KelvoranQt& win, const char* operation)
{
    return item_tree_controller::organize_entry(win.btn_item_add_menu, operation);
}

void connect_controls(KelvoranQt& win)
{
    register_seams(win);
    cutout_promotion_controller::register_seams(win);
    buildup_templates::connect_controls(win);
    // The same source choice from the sub-component table's button row.
    auto* button = new QPushButton(QStringLiteral("Add sublayers"), &win);
    button->setObjectName(QStringLiteral("btn_add_sublayers_source"));
    button->setToolTip(
        QStringLiteral("Add sublayers from a PDF region or pasted text, or compare them with the item's"));
    sublayer_table_controller::add_table_button(win, button);
    // The table's button and the menu entry run the same function under the same action name, so
    // the two ways in behave alike.
    bind(win, button, "action_add_item_subcomponents", [&win] { action_add_item_subcomponents(win); });
    bind(win, add_menu_entry(win, "action_add_item_subcomponents"), "action_add_item_subcomponents",
         [&win] { action_add_item_subcomponents(win); });
}

void register_tool_handlers(ToolHandlers& table)
{
    // The three steps work as a chain: press stores the start point and the band, and move and
    // release do nothing without that start point.
    table.add(ToolMode::SubRectSelect, MouseStep::Press, &capture_press);
    table.add(ToolMode::SubRectSelect, MouseStep::Move, &capture_move);
    table.add(ToolMode::SubRectSelect, MouseStep::Release, &capture_release);
}

void register_seams(KelvoranQt& win)
{
    // Other modules reach these functions through the slots filled here. Each lambda captures
    // nothing and gets its window as an argument.
    SublayerTableSeams& table = win._sublayer_ui->seams;
    table._apply_item_subcomponents = [](KelvoranQt& w, int index, const std::vector<Json>& rows,
                                         const QString& source, bool push_undo_step) {
        return _apply_item_subcomponents(w, index, rows, source, push_undo_step);
    };
    table._linked_area_item_for_cutout = [](KelvoranQt& w, int index) {
        return cutout_promotion_controller::_linked_area_item_for_cutout(w, index);
    };
    item_flow_seams(win)._resolve_main_item_sublayers = [](KelvoranQt& w, const std::vector<Json>& rows) {
        // This seam passes no index, so the active item is used. Without one the index is -1, and
        // the rows are resolved against an empty item.
        const int index = w.active_item_index.value_or(-1);
        return _resolve_main_item_sublayers(w, index, rows);
    };
}

void action_add_item_subcomponents(KelvoranQt& win)
{
    const int index = item_tree_controller::current_measurement_item_index(win);
    if (!valid_item(win, index)) {
        win.prompts.information(&win, kTitle, QStringLiteral("Select an item first."));
        return;
    }
    const Item& item = win.takeoff_section().items[static_cast<std::size_t>(index)];
    // The texts are compared exactly with the item's type. Cutout is accepted too, although
    // applying layers to one can move them on to an area item.
    static const QStringList types = {
        QStringLiteral("Linear"), QStringLiteral("Wall"),  QStringLiteral("Facade"), QStringLiteral("Area"),
        QStringLiteral("Volume"), QStringLiteral("Count"), QStringLiteral("Cutout")};
    if (!types.contains(item.typ)) {
        win.prompts.information(
            &win, kTitle,
            QStringLiteral(
                "This tool works with Linear, Wall, Facade, Area, Volume, Count or Cutout items."));
        return;
    }
    ChoiceBox box;
    box.title = kTitle;
    box.text = item.name + QStringLiteral(": choose how to add subcomponents.");
    // The switch below works with positions in this list: 0 is the PDF region, 2 and 3 are the
    // comparisons and 6 is Cancel. Adding or moving a button means changing the case numbers and
    // escape_button with it.
    box.buttons = {{QStringLiteral("From PDF region"), QMessageBox::AcceptRole},
                   {QStringLiteral("Paste text"), QMessageBox::ActionRole},
                   {QStringLiteral("Compare (PDF region)"), QMessageBox::ActionRole},
                   {QStringLiteral("Compare (text)"), QMessageBox::ActionRole},
                   {QStringLiteral("Add from used items"), QMessageBox::ActionRole},
                   {QStringLiteral("Build from pricebook"), QMessageBox::ActionRole},
                   {QString(), QMessageBox::RejectRole, QMessageBox::Cancel}};
    box.default_button = 0;
    box.escape_button = 6;
    const int choice = win.prompts.choose(&win, box);
    const std::uint64_t uid = item.uid();
    switch (choice) {
    case 0:
    case 2:
        // A capture needs both a document to read from and a scene to draw the band in, so this is
        // checked before the tool changes.
        if (current_document(win) == nullptr || win.scene == nullptr) {
            win.prompts.warning(&win, kTitle, QStringLiteral("Open a PDF page first."));
            return;
        }
        _start_subcomponent_rect_capture(win, index, choice == 2);
        return;
    case 1: {
        const auto text = ask_text(win, QStringLiteral("Paste wall layers"),
                                   QStringLiteral("Enter wall layer description (one per line):"));
        if (!text) {
            set_status(win, QStringLiteral("Subcomponents: cancelled."));
            return;
        }
        const std::vector<Json> rows = rows_from_text(win, *text);
        // The list may have changed while the text dialog was open, so the old index is not
        // reused. A negative result means the item is gone, and the text is dropped.
        const int now = sublayer_table_controller::item_index_of_uid(win, uid);
        if (now >= 0)
            _apply_item_subcomponents(win, now, rows, QStringLiteral("text input"));
        return;
    }
    case 3: {
        const auto text = ask_text(win, QStringLiteral("Compare layers"),
                                   QStringLiteral("Enter alternative layer description (one per line):"));
        if (!text) {
            set_status(win, QStringLiteral("Subcomponents compare: cancelled."));
            return;
        }
        const std::vector<Json> rows = rows_from_text(win, *text);
        // Looked up again after the dialog as in the paste case, so that the costs belong to the
        // item the user chose.
        const int now = sublayer_table_controller::item_index_of_uid(win, uid);
        if (now >= 0)
            _compare_subcomponents(win, now, rows);
        return;
    }
    case 4:
        // This item is the target; the item armed for measuring stays the one it was.
        sublayer_actions::_action_import_sublayers_from_used(win, index);
        return;
    case 5:
        // The builder works on the active item, whichever item the choice was opened for.
        pricebook_builder::action_build_from_pricebook(win);
        return;
    // Cancel ends up here, and so does a result that matches no button.
    default:
        set_status(win, QStringLiteral("Subcomponents: cancelled."));
        return;
    }
}

bool _start_subcomponent_rect_capture(KelvoranQt& win, int item_index, bool compare)
{
    // On failure nothing has been armed yet: the tool, the pending item and the compare flag keep
    // their values.
    if (current_document(win) == nullptr) {
        win.prompts.warning(&win, kTitle, QStringLiteral("Load a PDF before extracting layers."));
        return false;
    }
    // This rectangle is read for sub-components, never as a construction table still waiting.
    auto_import_controller::cancel_capture(win);
    win._pending_sub_item_index = item_index;
    // The index alone could point to another item after a re-sort, so the uid is kept beside it.
    // An index outside the list leaves no uid, and the release then falls back on the index.
    win._buildup->_pending_sub_item_uid =
        valid_item(win, item_index)
            ? std::optional(win.takeoff_section().items[static_cast<std::size_t>(item_index)].uid())
            : std::nullopt;
    win._sub_compare_mode = compare;
    // This mode routes the mouse to the three capture steps above; the release sets it back to
    // Select.
    win.mode = ToolMode::SubRectSelect;
    tool_controller::clear_temp_graphics(win);
    plan_previews::clear_auto_rect(win);
    tool_controller::update_cursor(win);
    set_status(win, QStringLiteral("Subcomponents: drag a rectangle around the detail text."));
    return true;
}

void _handle_subcomponents_from_rect(KelvoranQt& win, const QRectF& scene_rect)
{
    // The request is copied and cleared before anything else happens, so it is used up once even
    // if a later check returns early, and a capture armed during the OCR wait is not wiped
    // afterwards.
    const std::optional<int> pending = win._pending_sub_item_index;
    const std::optional<std::uint64_t> uid = win._buildup->_pending_sub_item_uid;
    const bool compare = win._sub_compare_mode;
    win._pending_sub_item_index.reset();
    win._buildup->_pending_sub_item_uid.reset();
    win._sub_compare_mode = false;
    if (!pending)
        return;
    // The item is found by its identity: the list may have been re-sorted while the user dragged.
    const int index = uid ? sublayer_table_controller::item_index_of_uid(win, *uid) : *pending;
    if (!valid_item(win, index))
        return;
    const std::vector<Json> rows = _extract_subcomponents_from_rect(win, scene_rect);
    // Reading the region may have processed events during OCR, so the position is looked up a
    // second time before the item is used.
    const int now = uid ? sublayer_table_controller::item_index_of_uid(win, *uid) : index;
    if (!valid_item(win, now))
        return;
    // Empty rows are passed on as well, because both functions have their own message for that
    // case.
    if (compare)
        _compare_subcomponents(win, now, rows);
    else
        _apply_item_subcomponents(win, now, rows, QStringLiteral("PDF selection"));
}

std::vector<Json> _extract_subcomponents_from_rect(KelvoranQt& win, const QRectF& scene_rect)
{
    const PdfDocument* doc = current_document(win);
    // Pages count from 0, so a document with 4 pages accepts 0 to 3; a page of -1 gives no rows.
    if (doc == nullptr || win.pdf_section().current_page < 0 ||
        win.pdf_section().current_page >= doc->page_count())
        return {};
    const std::optional<PdfRect> rect = pdf_view::scene_rect_to_pdf_rect(win, scene_rect);
    if (!rect)
        return {};
    PdfWallLayerService& service = win._buildup->_layer_service;
    std::vector<SubComponent> found;
    {
        // The inner block ends the wait as soon as the extraction is over: the OCR box and the
        // callback are gone before the message below can open.
        const OcrWait wait(win);
        found =
            service.extract_layers_from_page(*doc, win.pdf_section().current_page, *rect, std::nullopt,
                                             pdf_view::rotation_for_pdf(win, win.pdf_section().current_pdf));
    }
    if (!found.empty())
        return sublayer_records(found);
    // Text that was read but not understood is shown to the user. With no attempts recorded, the
    // function returns empty without a message.
    if (!service.last_text_attempts.isEmpty())
        win.prompts.information(&win, QStringLiteral("Layers"),
                                QStringLiteral("No recognizable layers.\nExtracted text preview:\n") +
                                    attempts_preview(service.last_text_attempts));
    return {};
}

QString _extract_text_from_rect(KelvoranQt& win, const QRectF& scene_rect)
{
    // Reads the text straight from the document without the layer service, so no OCR box appears.
    // An empty string stands for a missing document, a page out of range or a rectangle that
    // cannot be mapped.
    const PdfDocument* doc = current_document(win);
    if (doc == nullptr || win.pdf_section().current_page < 0 ||
        win.pdf_section().current_page >= doc->page_count())
        return {};
    const std::optional<PdfRect> rect = pdf_view::scene_rect_to_pdf_rect(win, scene_rect);
    return rect ? extract_text_from_rect(*doc, win.pdf_section().current_page, *rect) : QString();
}

std::vector<Json> _resolve_main_item_sublayers(KelvoranQt& win, int item_index, const std::vector<Json>& rows)
{
    // Without a valid item the rows are still resolved, against a default item, rather than
    // dropped.
    if (!valid_item(win, item_index))
        return resolve_main_item_sublayers(Item(), rows);
    return resolve_main_item_sublayers(win.takeoff_section().items[static_cast<std::size_t>(item_index)],
                                       rows);
}

std::optional<std::vector<Json>> _prompt_edit_extracted_layers(KelvoranQt& win, const std::vector<Json>& rows)
{
    // An empty list comes back as a present but empty value without opening the dialog, so the
    // caller does not take it for a cancelled review.
    if (rows.empty())
        return rows;
    ExtractedLayersDialog dialog(rows, &win);
    if (win.prompts.run_dialog(dialog) != QDialog::Accepted)
        return std::nullopt;
    const std::vector<ReviewCells> cells = dialog.cells();
    std::vector<Json> out;
    out.reserve(rows.size());
    // Cells and rows are paired by position. With 5 rows and 4 sets of cells the fifth row is kept
    // unchanged, so the result always has as many rows as the input.
    for (std::size_t i = 0; i < rows.size(); ++i)
        out.push_back(i < cells.size() ? apply_review_cells(rows[i], cells[i]) : rows[i]);
    return out;
}

bool _apply_item_subcomponents(KelvoranQt& win, int item_index, const std::vector<Json>& raw_rows,
                               const QString& source, bool push_undo_step)
{
    // The function returns false when nothing was stored (no such item, no rows, review cancelled,
    // item gone) and true once the rows are in the item, even if it cannot be shown afterwards.
    if (!valid_item(win, item_index))
        return false;
    std::vector<Json> rows;
    for (const Json& row : raw_rows) {
        // Entries that are not JSON objects are left out, so a list holding nothing else counts as
        // empty below.
        if (row.is_object())
            rows.push_back(row);
    }
    const PdfWallLayerService& service = win._buildup->_layer_service;
    if (rows.empty()) {
        // The preview separates two cases: no text was obtained at all, or there was text but no
        // layer was recognized in it.
        const QString preview =
            service.last_text_attempts.isEmpty()
                ? QStringLiteral("\n\nExtracted text preview: <empty> (no PDF text; OCR not available/found)")
                : QStringLiteral("\n\nExtracted text preview:\n") +
                      attempts_preview(service.last_text_attempts);
        win.prompts.information(&win, kTitle,
                                QStringLiteral("No recognizable layers from ") + source + QLatin1Char('.') +
                                    preview);
        set_status(win, QStringLiteral("Subcomponents: no matches found."));
        return false;
    }
    const std::uint64_t uid = win.takeoff_section().items[static_cast<std::size_t>(item_index)].uid();
    // Resolving comes before the review, so the user sees and edits the rows in the form in which
    // they go on.
    rows = _resolve_main_item_sublayers(win, item_index, rows);
    const std::optional<std::vector<Json>> reviewed = _prompt_edit_extracted_layers(win, rows);
    if (!reviewed) {
        set_status(win, QStringLiteral("Subcomponents: user cancelled layer edit."));
        return false;
    }
    // The review dialog may have been open for long, so the index is taken afresh from the uid
    // before the item is changed.
    int index = sublayer_table_controller::item_index_of_uid(win, uid);
    if (index < 0)
        return false;
    // One undo step for the whole change, taken once the review is accepted.
    if (push_undo_step)
        state_controller::push_undo(win, QString::fromLatin1(kApplySublayersUndoNote));
    // The classes are assigned on a copy, and the finished list is then moved into the item in one
    // go.
    std::vector<Json> classified = *reviewed;
    sublayer_classes::_assign_evs_to_subcomponents(win, index, classified, false);
    win.takeoff_section().items[static_cast<std::size_t>(index)].subcomponents = std::move(classified);
    sublayer_classes::_auto_update_wall_thickness_from_subs(win, index);
    // An item without a class takes the first one its rows offer: with rows of no class, class A
    // and class B it becomes A. A class already set is left alone by this step.
    if (win.takeoff_section().items[static_cast<std::size_t>(index)].evs_class.trimmed().isEmpty()) {
        for (const Json& row : win.takeoff_section().items[static_cast<std::size_t>(index)].subcomponents) {
            const QString klass = row.is_object() ? _text(row.value("evs_class", Json())) : QString();
            if (!klass.isEmpty()) {
                Item& target = win.takeoff_section().items[static_cast<std::size_t>(index)];
                target.evs_class = klass;
                // The code is assigned together with the class, so that the two belong to each
                // other.
                target.evs_code = code_controller::assign_evs_code(win, klass);
                break;
            }
        }
    }
    sublayer_classes::_auto_set_item_evs_from_subs(win, index);
    // Names the item that the rest of the function reports on. It changes to the new area when a
    // cutout is promoted.
    std::uint64_t target_uid = uid;
    // A copy, because the promotion works on the item list, and a reference into that vector could
    // become invalid when it grows.
    const std::vector<Json> stored =
        win.takeoff_section().items[static_cast<std::size_t>(index)].subcomponents;
    if (win.takeoff_section().items[static_cast<std::size_t>(index)].typ == QLatin1String("Cutout")) {
        // A failed promotion is logged and does not undo the stored rows; the function goes on
        // with the cutout itself as the target.
        try {
            if (const auto area = cutout_promotion_controller::_promote_cutout_to_area(win, index, stored))
                target_uid = win.takeoff_section().items[static_cast<std::size_t>(*area)].uid();
        } catch (const std::exception& failure) {
            qWarning("Cutout promote error: %s", failure.what());
        }
    } else {
        item_tree_controller::rebuild_items_list_sorted(win);
    }
    // Sorting or promoting may have moved items, so the index from before is out of date here.
    index = sublayer_table_controller::item_index_of_uid(win, target_uid);
    // The rows are stored at this point, so the result is true although there is no item left to
    // show.
    if (index < 0)
        return true;
    guarded_step(win, "apply_subcomponents_table", [&win, index] {
        // The table's data is rebuilt from the item first, since the refresh after it has to show
        // the new rows.
        sublayer_table_controller::_rebuild_last_sublayers_meta_from_item(win, index);
        sublayer_table_controller::refresh_last_sublayers(win);
    });
    const Item& target = win.takeoff_section().items[static_cast<std::size_t>(index)];
    // Saving is requested before the message box, so it does not wait for the user to close it.
    win.autosave_project();
    win.prompts.information(&win, kTitle, stored_layers_message(target.name, target.subcomponents));
    // The name is filled in last, so a text such as %1 within it is not taken for a placeholder.
    set_status(win, QStringLiteral("Subcomponents: stored %1 component(s) for %2")
                        .arg(target.subcomponents.size())
                        .arg(target.name));
    guarded_step(win, nullptr, [&win] { win.refresh_summaries(); });
    return true;
}

void _compare_subcomponents(KelvoranQt& win, int item_index, const std::vector<Json>& rows)
{
    if (rows.empty()) {
        win.prompts.information(&win, QStringLiteral("Compare"),
                                QStringLiteral("No recognizable alternative layers."));
        set_status(win, QStringLiteral("Subcomponents compare: no alternative layers."));
        return;
    }
    if (!valid_item(win, item_index))
        return;
    const Item& item = win.takeoff_section().items[static_cast<std::size_t>(item_index)];
    // Both sets of rows are costed by the same function for the same item, so the difference comes
    // from the layers alone. Nothing is stored in the item here.
    const auto [cur_mat, cur_lab] =
        subcomponent_costs::_compute_subcomponent_costs(win, item_index, item.subcomponents);
    const auto [alt_mat, alt_lab] = subcomponent_costs::_compute_subcomponent_costs(win, item_index, rows);
    const double current = cur_mat + cur_lab;
    const double alternative = alt_mat + alt_lab;
    const double difference = alternative - current;
    const QString symbol = currency_display(win.standard_section().currency);
    auto money = [&symbol](double value) {
        return QString::number(value, 'f', 2) + QLatin1Char(' ') + symbol;
    };
    // Each line is filled by a single arg call with all its values, so a percent sign in the
    // item's name is not replaced by a later value.
    const QString text =
        QStringLiteral("Current (%1): material %2, labor %3, total %4\n")
            .arg(item.name, money(cur_mat), money(cur_lab), money(current)) +
        QStringLiteral("Alternative: material %1, labor %2, total %3\n")
            .arg(money(alt_mat), money(alt_lab), money(alternative)) +
        QStringLiteral("Difference: %1%2 (project-wide for this item)")
            .arg(difference >= 0.0 ? QStringLiteral("+") : QStringLiteral("-"), money(std::abs(difference)));
    // The sign is written separately and the amount is absolute: 100 now and 80 for the
    // alternative show as -20.00 with the currency, and equal totals show as +0.00.
    win.prompts.information(&win, QStringLiteral("Compare layers"), text);
    set_status(win, QStringLiteral("Subcomponents compare finished."));
}

} // namespace kelvoran::ui::buildup_controller
