/*
 * Asks for phase details in modal dialogs and carries the answers into the project state. The
 * prompts read their widgets once run_dialog returns Accepted and hand back nothing otherwise; the
 * actions take a phase id, look the record up and work on it. Rename, opacity and delete push an
 * undo step before the change and then find the record again by its id. Graphics and lists are
 * brought up to date after the state holds the new values. The manage dialog keeps the phase id in
 * its list entries and refills the list after an action that leaves it open.
 */
#include "kelvoran/ui/phases/phase_dialogs.h"

#include "kelvoran/phases/phase_state.h"
#include "kelvoran/project/pdf_section.h"
#include "kelvoran/project/pdf_state.h"
#include "kelvoran/project/phase_section.h"
#include "kelvoran/project/takeoff_section.h"
#include "kelvoran/ui/budget/subcomponent_budget_view.h"
#include "kelvoran/ui/phases/phase_controller.h"
#include "kelvoran/ui/project/state_controller.h"
#include "kelvoran/ui/window/main_window.h"
#include "kelvoran/ui/window/window_toolkit.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSlider>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace kelvoran::ui::phase_dialogs {

namespace pc = phase_controller;

namespace {

// A stored opacity outside the range is shown at the nearest end, so 130 opens the slider at 100.
// The slider belongs to parent, which destroys it.
QSlider* opacity_slider(QWidget* parent, int value)
{
    auto* slider = new QSlider(Qt::Horizontal, parent);
    slider->setObjectName(QStringLiteral("phase_opacity_slider"));
    slider->setRange(0, 100);
    slider->setValue(std::clamp(value, 0, 100));
    return slider;
}

// Ties the buttons to accept and reject, which is what lets the callers tell Accepted from a
// cancelled dialog. The box is a child of the dialog and goes with it.
QDialogButtonBox* ok_cancel(QDialog& dialog)
{
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    return buttons;
}

// Call this after the project state has changed: the redraw, the list and the subscribers to the
// notice work from what the state holds at that moment.
void after_phase_change(KelvoranQt& win)
{
    pc::draw_all_phases(win);
    pc::refresh_apartment_phase_list(win);
    announce(win, Change::PhasesChanged);
}

} // namespace

std::optional<std::pair<QString, int>> prompt_phase_details(KelvoranQt& win, const QString& default_name)
{
    QDialog dialog(&win);
    dialog.setWindowTitle(QStringLiteral("Phase details"));
    auto* form = new QFormLayout(&dialog);
    auto* name = new QLineEdit(default_name, &dialog);
    name->setObjectName(QStringLiteral("phase_name_edit"));
    QSlider* slider = opacity_slider(&dialog, kDefaultPhaseOpacity);
    form->addRow(QStringLiteral("Name:"), name);
    form->addRow(QStringLiteral("Opacity (%):"), slider);
    form->addRow(ok_cancel(dialog));
    if (win.prompts.run_dialog(dialog) != QDialog::Accepted)
        return std::nullopt;
    // Blanks around the name are dropped, and a name of blanks alone falls back to default_name,
    // so "  A1 " gives "A1" and "   " gives the default.
    const QString typed = name->text().trimmed();
    return std::pair<QString, int>(typed.isEmpty() ? default_name : typed, slider->value());
}

// Accepting without a usable name counts as Cancel, so a caller that gets a result has at least
// one name in it.
std::optional<std::pair<QStringList, int>> prompt_apartment_phase_batch(KelvoranQt& win)
{
    QDialog dialog(&win);
    dialog.setWindowTitle(QStringLiteral("Add apartments as phases"));
    auto* form = new QFormLayout(&dialog);
    auto* names = new QLineEdit(&dialog);
    names->setObjectName(QStringLiteral("phase_batch_names_edit"));
    names->setPlaceholderText(QStringLiteral("Comma-separated names, e.g. A1, A2, A3"));
    // Wide enough for the placeholder and a few names.
    names->setMinimumWidth(names->fontMetrics().horizontalAdvance(names->placeholderText()) + 24);
    // A stored batch opacity of 0 counts as not set and opens the slider at the default; a stored
    // 20 opens it at 20.
    QSlider* slider = opacity_slider(&dialog, win.phase_section()._phase_batch_opacity != 0
                                                  ? win.phase_section()._phase_batch_opacity
                                                  : kDefaultPhaseOpacity);
    form->addRow(QStringLiteral("Names:"), names);
    form->addRow(QStringLiteral("Opacity (%):"), slider);
    form->addRow(ok_cancel(dialog));
    if (win.prompts.run_dialog(dialog) != QDialog::Accepted)
        return std::nullopt;
    const QStringList parsed = pc::parse_batch_names(names->text());
    // Text such as " , , " holds separators but no names and ends here.
    if (parsed.isEmpty())
        return std::nullopt;
    return std::pair<QStringList, int>(parsed, slider->value());
}

// An id without a phase gives an empty text. The page index counts from zero, so index 0 is shown
// as p.1.
QString manage_entry_text(KelvoranQt& win, int phase_id)
{
    const Phase* phase = pc::phase_with_id(win, phase_id);
    if (phase == nullptr)
        return QString();
    // Without a display name for the plan, the entry shows the path stored in the phase, so it
    // still tells which document the phase is on.
    QString pdf = display_for(win.pdf_section()._pdf_state, phase->pdf_path);
    if (pdf.isEmpty())
        pdf = phase->pdf_path;
    const QString hidden =
        win.phase_section()._hidden_phases.contains(phase_id) ? QStringLiteral("[hidden] ") : QString();
    return QStringLiteral("%1%2 (%3%) - %4 p.%5")
        .arg(hidden, phase->name)
        .arg(std::clamp(phase->opacity, 0, 100))
        .arg(pdf)
        .arg(phase->page_index + 1);
}

// Flips membership in the hidden set; the phase record itself is not touched and no undo step is
// pushed. An unknown id is ignored, so the set gains no id without a phase here.
void toggle_hidden(KelvoranQt& win, int phase_id)
{
    if (pc::phase_with_id(win, phase_id) == nullptr)
        return;
    if (win.phase_section()._hidden_phases.contains(phase_id)) {
        win.phase_section()._hidden_phases.erase(phase_id);
    } else {
        win.phase_section()._hidden_phases.insert(phase_id);
        // A phase that is being edited must not stay in edit mode once hidden. The id is already
        // in the hidden set when the exit runs, so whatever the exit redraws sees the phase as
        // hidden.
        if (win._phase_edit_id == phase_id)
            pc::exit_phase_edit_mode(win);
    }
    after_phase_change(win);
    pc::refresh_interior_summary(win, phase_id);
}

void edit_name(KelvoranQt& win, int phase_id)
{
    const Phase* phase = pc::phase_with_id(win, phase_id);
    if (phase == nullptr)
        return;
    QDialog dialog(&win);
    dialog.setWindowTitle(QStringLiteral("Edit phase name"));
    auto* form = new QFormLayout(&dialog);
    auto* name = new QLineEdit(phase->name, &dialog);
    name->setObjectName(QStringLiteral("phase_name_edit"));
    form->addRow(QStringLiteral("Name"), name);
    form->addRow(ok_cancel(dialog));
    if (win.prompts.run_dialog(dialog) != QDialog::Accepted)
        return;
    const QString typed = name->text().trimmed();
    if (typed.isEmpty()) {
        win.prompts.warning(&win, QStringLiteral("Phase"), QStringLiteral("Phase name cannot be empty."));
        return;
    }
    // An unchanged name ends here, so the undo history gets no step that would restore nothing.
    if (typed == phase->name)
        return;
    // The undo step has to come before the write, otherwise it would capture the new name. The
    // record is then looked up again instead of reusing the pointer from before the dialog, which
    // would dangle if the phase list had been rebuilt meanwhile.
    state_controller::push_undo(win, QString::fromLatin1(kRenameUndoNote));
    if (Phase* renamed = pc::phase_with_id(win, phase_id))
        renamed->name = typed;
    after_phase_change(win);
    pc::refresh_interior_summary(win, phase_id);
    // The Phase sublayers list names the phases; its lines stay as they were.
    guarded_step(win, nullptr, [&win] { budget_controller::refresh_phase_sublayers_view(win); });
    set_status(win, QStringLiteral("Phase renamed to '%1'.").arg(typed));
}

void edit_opacity(KelvoranQt& win, int phase_id)
{
    const Phase* phase = pc::phase_with_id(win, phase_id);
    if (phase == nullptr)
        return;
    QDialog dialog(&win);
    dialog.setWindowTitle(QStringLiteral("Edit phase opacity"));
    auto* form = new QFormLayout(&dialog);
    QSlider* slider = opacity_slider(&dialog, phase->opacity);
    auto* shown = new QLabel(QStringLiteral("%1 %").arg(slider->value()), &dialog);
    // The label is the context object of the connection, so Qt drops the lambda together with the
    // label it writes to.
    QObject::connect(slider, &QSlider::valueChanged, shown,
                     [shown](int value) { shown->setText(QStringLiteral("%1 %").arg(value)); });
    form->addRow(QStringLiteral("Opacity"), slider);
    form->addRow(shown);
    form->addRow(ok_cancel(dialog));
    if (win.prompts.run_dialog(dialog) != QDialog::Accepted)
        return;
    const int value = slider->value();
    // The comparison is with the stored value, not with the slider's starting position. A phase
    // stored with 130 opens at 100, and accepting that untouched still counts as a change and
    // stores 100.
    if (value == phase->opacity)
        return;
    state_controller::push_undo(win, QString::fromLatin1(kOpacityUndoNote));
    Phase* changed = pc::phase_with_id(win, phase_id);
    if (changed == nullptr)
        return;
    changed->opacity = value;
    pc::draw_all_phases(win);
    pc::refresh_apartment_phase_list(win);
    set_status(win, QStringLiteral("Phase '%1' opacity set to %2%.").arg(changed->name).arg(value));
}

// Removes the record and what is kept under its id, then verifies that the number of measurements
// is still the same. If it is not, the deletion is undone and the result is false, as it is for an
// unknown id.
bool delete_phase(KelvoranQt& win, int phase_id)
{
    // This first search only establishes that the phase exists, so an unknown id leaves no undo
    // step behind.
    const auto at = std::find_if(win.phase_section().phases.begin(), win.phase_section().phases.end(),
                                 [phase_id](const Phase& phase) { return phase.id == phase_id; });
    if (at == win.phase_section().phases.end())
        return false;
    const std::size_t count_before = win.takeoff_section().measurements.size();
    state_controller::push_undo(win, QString::fromLatin1(kDeleteUndoNote));
    // Searched again because an iterator taken before push_undo would be invalid if that call had
    // touched the list.
    const auto position = std::find_if(win.phase_section().phases.begin(), win.phase_section().phases.end(),
                                       [phase_id](const Phase& phase) { return phase.id == phase_id; });
    if (position == win.phase_section().phases.end())
        return false;
    win.phase_section().phases.erase(position);
    if (win._phase_edit_id == phase_id)
        pc::exit_phase_edit_mode(win);
    pc::_remove_phase_graphics(win, phase_id);
    // Both containers are keyed by phase id. An entry left behind would apply to a later phase
    // that got the same id.
    win.phase_section()._hidden_phases.erase(phase_id);
    win.phase_section()._apartment_packages.erase(phase_id);
    after_phase_change(win);
    pc::refresh_interior_summary(win, std::nullopt);
    // Checked after the notice, so that changes made by its subscribers are counted too. The
    // rollback is an ordinary undo and therefore relies on the step pushed above being the latest
    // one.
    if (win.takeoff_section().measurements.size() != count_before) {
        state_controller::action_undo(win);
        win.prompts.critical(
            &win, QStringLiteral("Delete phase"),
            QStringLiteral("Phase delete was cancelled because measurement count changed unexpectedly."));
        return false;
    }
    // Reached only when the count matched, so a deletion that was rolled back is not saved from
    // here.
    win.autosave_project();
    return true;
}

// Editing ends before the ids go into the hidden set. Ids that are hidden already stay in it
// unchanged.
void hide_all(KelvoranQt& win)
{
    if (win._phase_edit_id)
        pc::exit_phase_edit_mode(win);
    for (const Phase& phase : win.phase_section().phases)
        win.phase_section()._hidden_phases.insert(phase.id);
    pc::draw_all_phases(win);
    announce(win, Change::PhasesChanged);
    win.autosave_project();
}

// Empties the whole set, which also drops ids that no longer belong to a phase.
void unhide_all(KelvoranQt& win)
{
    win.phase_section()._hidden_phases.clear();
    pc::draw_all_phases(win);
    announce(win, Change::PhasesChanged);
    win.autosave_project();
}

// The lambdas below share the list widget and are wired to buttons that live inside this dialog,
// so the connections end when the dialog goes out of scope.
void action_manage_phases(KelvoranQt& win)
{
    QDialog dialog(&win);
    dialog.setWindowTitle(QStringLiteral("Manage Phases"));
    auto* layout = new QVBoxLayout(&dialog);
    auto* list = new QListWidget(&dialog);
    list->setObjectName(QStringLiteral("phase_list"));
    layout->addWidget(list);
    auto* row = new QHBoxLayout;
    const auto button = [&dialog, row](const char* text, const char* name) {
        auto* b = new QPushButton(QString::fromUtf8(text), &dialog);
        b->setObjectName(QString::fromLatin1(name));
        // Push buttons in a QDialog are auto-default, so Enter in the list would otherwise press
        // one of them.
        b->setAutoDefault(false);
        row->addWidget(b);
        return b;
    };
    QPushButton* toggle = button("Hide/Unhide", "btn_phase_toggle_hidden");
    QPushButton* rename = button("Edit name", "btn_phase_edit_name");
    QPushButton* opacity = button("Edit opacity", "btn_phase_edit_opacity");
    QPushButton* shape = button("Edit shape", "btn_phase_edit_shape");
    QPushButton* remove = button("Delete", "btn_phase_delete");
    row->addStretch(1);
    QPushButton* hide = button("Hide all", "btn_phase_hide_all");
    QPushButton* show = button("Unhide all", "btn_phase_unhide_all");
    layout->addLayout(row);

    // Rebuilds the entries and selects the phase with the given id, or the one that was current
    // when no id is given. That id is read before clear() because clear() destroys the items. With
    // phases 4, 7 and 9 and the id 7, chosen becomes 1; an id that is gone leaves -1 and the first
    // row is taken.
    const auto fill = [&win, list](std::optional<int> select) {
        if (!select && list->currentItem() != nullptr)
            select = list->currentItem()->data(Qt::UserRole).toInt();
        list->clear();
        int chosen = -1;
        for (const Phase& phase : win.phase_section().phases) {
            auto* entry = new QListWidgetItem(manage_entry_text(win, phase.id), list);
            entry->setData(Qt::UserRole, phase.id);
            entry->setForeground(QColor(phase.color.r, phase.color.g, phase.color.b));
            if (select && phase.id == *select)
                chosen = list->count() - 1;
        }
        if (list->count() > 0)
            list->setCurrentRow(chosen >= 0 ? chosen : 0);
    };
    const auto selected = [list]() -> std::optional<int> {
        if (list->currentItem() == nullptr)
            return std::nullopt;
        return list->currentItem()->data(Qt::UserRole).toInt();
    };
    // Wraps an action on one phase: the id is read first, and the refill afterwards shows the new
    // name, opacity or hidden mark with the same phase selected.
    const auto on_selected = [&win, selected, fill](void (*act)(KelvoranQt&, int)) {
        return [&win, selected, fill, act] {
            if (const std::optional<int> id = selected()) {
                act(win, *id);
                fill(id);
            }
        };
    };
    bind(win, toggle, "phase_toggle_hidden", on_selected(toggle_hidden));
    bind(win, rename, "phase_edit_name", on_selected(edit_name));
    bind(win, opacity, "phase_edit_opacity", on_selected(edit_opacity));
    bind(win, shape, "phase_edit_shape", [&win, &dialog, selected] {
        const std::optional<int> id = selected();
        if (!id)
            return;
        dialog.accept();
        const int phase_id = *id;
        // The zero timer lets the dialog's own event loop finish before the edit mode starts on
        // the plan. The lambda carries the id by value, since it runs when this dialog may already
        // be gone.
        QTimer::singleShot(0, &win, [&win, phase_id] {
            guarded_step(win, "enter_phase_edit_mode",
                         [&win, phase_id] { pc::enter_phase_edit_mode(win, phase_id); });
        });
    });
    bind(win, remove, "phase_delete", [&win, list, selected, fill] {
        const std::optional<int> id = selected();
        if (!id)
            return;
        if (!confirm(win.prompts, &win, QStringLiteral("Delete phase"),
                     QStringLiteral("Delete selected phase?")))
            return;
        // The row is remembered before the deletion so that the selection can stay at the same
        // height.
        const int row_before = list->currentRow();
        if (!delete_phase(win, *id)) {
            fill(std::nullopt);
            return;
        }
        std::optional<int> next;
        if (!win.phase_section().phases.empty()) {
            // Takes the phase that moved up into the deleted row, or the new last one. After
            // deleting row 2 of three, two phases remain and min(2, 1) selects row 1. A row of -1
            // is raised to 0.
            const std::size_t at = std::min<std::size_t>(static_cast<std::size_t>(std::max(0, row_before)),
                                                         win.phase_section().phases.size() - 1);
            next = win.phase_section().phases[at].id;
        }
        list->clear();
        fill(next);
    });
    bind(win, hide, "phase_hide_all", [&win, fill] {
        hide_all(win);
        fill(std::nullopt);
    });
    bind(win, show, "phase_unhide_all", [&win, fill] {
        unhide_all(win);
        fill(std::nullopt);
    });
    fill(std::nullopt);
    win.prompts.run_dialog(dialog);
}

} // namespace kelvoran::ui::phase_dialogs
