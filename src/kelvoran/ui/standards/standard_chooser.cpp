/*
 * Runs the dialog that chooses the project's classification standard, and the editing and saving
 * of custom standards started from it. Saving a custom standard makes it the project's current one
 * at once, but price book, code system and the rest follow only in complete_standard_switch.
 * manage_custom_standard runs that step itself when the saved standard was already active;
 * otherwise it reports the standard as saved but not switched, and choose_standard remembers the
 * switch as owed. The owed switch is settled even when the chooser is cancelled, and an accepted
 * choice runs a full switch of its own. Combo box entries carry key and name as item data, and
 * these, not the label, identify a standard.
 */
#include "kelvoran/ui/standards/standard_chooser.h"

#include "kelvoran/ui/prices/pricebook_controller.h"

#include "kelvoran/base/config.h"
#include "kelvoran/base/logging_utils.h"
#include "kelvoran/base/text_fold.h"
#include "kelvoran/codes/code_memory.h"
#include "kelvoran/codes/code_system.h"
#include "kelvoran/project/price_section.h"
#include "kelvoran/project/standard_section.h"
#include "kelvoran/ui/standards/custom_standard_dialog.h"
#include "kelvoran/ui/standards/standard_controller.h"
#include "kelvoran/ui/window/main_window.h"
#include "kelvoran/ui/window/tool_controller.h"
#include "kelvoran/ui/window/window_toolkit.h"

#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace kelvoran::ui {

namespace standard_chooser {

namespace {

// All custom standards share this key, so an entry is identified only together with the name in
// CUSTOM_NAME_ROLE.
const QString kCustomKey = QStringLiteral("CUSTOM");

QString reserved_name_text(const QString& name)
{
    return QStringLiteral("The name \"%1\" is reserved. Choose another name for the standard.").arg(name);
}

// Selects the combo box's entry of a custom standard, relabelled when its spelling changed, or
// inserts one before the last entry ("Create new custom standard...").
void select_custom_entry(QComboBox& combo, const QString& name)
{
    const QString label = name + QStringLiteral(" (custom)");
    for (int i = 0; i < combo.count(); ++i) {
        if (combo.itemData(i).toString() != kCustomKey)
            continue;
        // Compared without regard to case: saving "OFFICE" finds the entry "Office" and gives it
        // the new spelling instead of adding a second one.
        if (!equals_folded(combo.itemData(i, CUSTOM_NAME_ROLE).toString(), name))
            continue;
        combo.setItemText(i, label);
        combo.setItemData(i, name, CUSTOM_NAME_ROLE);
        combo.setCurrentIndex(i);
        return;
    }
    // With five entries the new one goes in at index 4 and the create entry moves to 5. The lower
    // bound keeps an empty box from giving -1.
    const int at = std::max(0, combo.count() - 1);
    combo.insertItem(at, label, kCustomKey);
    combo.setItemData(at, name, CUSTOM_NAME_ROLE);
    combo.setCurrentIndex(at);
}

} // namespace

QString save_choice_title()
{
    return QStringLiteral("Save standard");
}

QString save_choice_text()
{
    return QStringLiteral("How do you want to save this standard?");
}

QString overwrite_button_text()
{
    return QStringLiteral("Overwrite current");
}

QString save_as_new_button_text()
{
    return QStringLiteral("Save as new");
}

QString replace_title()
{
    return QStringLiteral("Replace standard");
}

// The name shown is the stored key, whose case may differ from what the user has just typed.
QString replace_text(const QString& existing_name)
{
    return QStringLiteral("A custom standard named \"%1\" already exists.\nDo you want to replace it?")
        .arg(existing_name);
}

namespace {

enum class SaveChoice { Overwrite, SaveAsNew, Cancel };

// "How do you want to save this standard?"
SaveChoice ask_save_choice(KelvoranQt& win, QWidget* parent)
{
    ChoiceBox box;
    box.icon = QMessageBox::Question;
    box.title = save_choice_title();
    box.text = save_choice_text();
    // The order matters: the switch below reads the answer as a position in this list, 0 for
    // overwrite and 1 for save as new.
    box.buttons = {{overwrite_button_text(), QMessageBox::YesRole},
                   {save_as_new_button_text(), QMessageBox::NoRole},
                   {QString(), QMessageBox::InvalidRole, QMessageBox::Cancel}};
    switch (win.prompts.choose(parent, box)) {
    case 0:
        return SaveChoice::Overwrite;
    case 1:
        return SaveChoice::SaveAsNew;
    // Takes in the Cancel button and every other answer, so nothing is saved without an explicit
    // choice.
    default:
        return SaveChoice::Cancel;
    }
}

// The custom standard editor, started from a draft, run through the window's prompts (which it
// shares for its own questions); nothing when it was cancelled.
std::optional<CustomStandardDraft> edit_standard(KelvoranQt& win, QWidget* parent,
                                                 const CustomStandardDraft& start)
{
    CustomStandardDialog dialog(parent, start.name, start.rows, start.unit_system, start.currency,
                                start.use_codes);
    // Must be set before the dialog runs, because its own questions and file dialogs go through
    // this member.
    dialog.prompts = win.prompts;
    if (win.prompts.run_dialog(dialog) != QDialog::Accepted)
        return std::nullopt;
    // Read only after acceptance, which the editor grants only to rows that pass its validation.
    const CustomStandardData data = dialog.data();
    return CustomStandardDraft{data.name, data.rows, data.unit_system, data.currency, data.use_codes};
}

} // namespace

void fill_standard_combo(QComboBox& combo, const ProjectState& state)
{
    // Without this, clearing and refilling would report selection changes the user did not make.
    const QSignalBlocker blocker(&combo);
    combo.clear();
    const std::vector<StandardChoice> choices = standard_choices(state);
    for (const StandardChoice& choice : choices) {
        combo.addItem(choice.label, choice.key);
        combo.setItemData(combo.count() - 1, choice.name, CUSTOM_NAME_ROLE);
    }
    // The index found in choices is also the combo box index, because the entries were added in
    // the same order to an emptied box.
    combo.setCurrentIndex(active_standard_choice(choices, state));
}

// The reverse of fill_standard_combo: rebuilds a choice from the current entry's data. The kind is
// derived from the key and keeps its default for any other key; with nothing selected the whole
// choice stays at its defaults.
StandardChoice combo_choice(const QComboBox& combo)
{
    StandardChoice choice;
    const int index = combo.currentIndex();
    if (index < 0)
        return choice;
    choice.key = combo.itemData(index).toString();
    choice.name = combo.itemData(index, CUSTOM_NAME_ROLE).toString();
    choice.label = combo.itemText(index);
    if (choice.key == QLatin1String(CREATE_NEW_STANDARD_KEY))
        choice.kind = StandardChoice::Kind::CreateNew;
    else if (choice.key == kCustomKey)
        choice.kind = StandardChoice::Kind::Custom;
    return choice;
}

// The second half of a switch: classification and, for a custom standard, its name must already be
// set in the project. The order counts: currency, units, prices and codes are in place before the
// change is announced, so listeners find the new state, and the project is saved after that.
void complete_standard_switch(KelvoranQt& win, const QString& unit_system, const QString& currency)
{
    win.standard_section().currency = currency;
    tool_controller::set_unit_system(win, unit_system, true, true, false);
    try {
        pricebook_controller::_update_price_config_path(win);
        pricebook_controller::_load_price_book(win);
    } catch (...) {
        // The new standard's book could not be read. Its rules must not be the old standard's, and
        // no autosave may write over the unreadable file (the load has seen to that).
        win._log_exception(QStringLiteral("choose_standard_price_book"));
        win.price_section().material_price_rules.clear();
        win.price_section().labor_price_rules.clear();
        pricebook_controller::drop_price_lookup(win);
    }
    standard_controller::set_active_code_system(win, win.standard_section().classification);
    standard_controller::update_standard_button(win);
    announce(win, Change::StandardChanged);
    win.autosave_project();
    standard_controller::remember_last_standard(win);
    save_opening_code_map(win);
}

// Edits a standard, settles the name to save it under, stores it and makes it current. Every
// Cancel or refused name returns before save_custom_standard_file, with the result as it was
// created. Without a combo box the project's active standard is the one edited.
ManageResult manage_custom_standard(KelvoranQt& win, QWidget* parent_dlg, QComboBox* cbo_class,
                                    bool create_new)
{
    ManageResult result;

    QString key = win.standard_section().classification;
    QString name;
    if (cbo_class != nullptr) {
        const StandardChoice entry = combo_choice(*cbo_class);
        key = entry.key;
        name = entry.name;
    }
    const CustomStandardSource source = custom_standard_source(win, key, name);
    const CustomStandardDraft start = custom_standard_editor_start(win, win, source, create_new);

    const std::optional<CustomStandardDraft> edited = edit_standard(win, parent_dlg, start);
    if (!edited)
        return result;

    QString save_name;
    bool overwrite = false;
    // Only a standard already stored has something to overwrite; any other goes straight to the
    // question for a name.
    if (source.known_key) {
        switch (ask_save_choice(win, parent_dlg)) {
        case SaveChoice::Cancel:
            return result;
        case SaveChoice::Overwrite:
            overwrite = true;
            // The name comes from the editor, so overwriting may also carry a new name; the checks
            // below apply to it as well.
            save_name = edited->name.trimmed();
            break;
        case SaveChoice::SaveAsNew:
            break;
        }
    }
    if (!overwrite) {
        const std::optional<QString> answer = win.prompts.text(
            parent_dlg, QStringLiteral("Save as new standard"), QStringLiteral("New standard name:"),
            edited->name + QStringLiteral(" (custom)"));
        // Cancel and a blank name both end here without saving.
        if (!answer || answer->trimmed().isEmpty())
            return result;
        save_name = answer->trimmed();
    }
    // Only the overwrite path can arrive with an empty name, since a blank answer has returned
    // above.
    if (save_name.isEmpty())
        save_name = QStringLiteral("Custom");
    if (is_reserved_custom_standard_name(save_name)) {
        // Such a name is never stored: saving under it would report success and keep nothing.
        win.prompts.warning(parent_dlg, save_choice_title(), reserved_name_text(save_name));
        return result;
    }
    // Names are one standard without regard to case: replacing another one needs a yes.
    if (const auto existing = find_custom_standard_key(win.standard_section().custom_standards, save_name)) {
        // Overwriting the edited standard was already agreed to, so it is not asked again. Editing
        // "Office" and saving it as "office" passes silently, but naming it "Bridge" asks when a
        // "Bridge" exists.
        const bool source_itself = overwrite && source.known_key && *existing == *source.known_key;
        if (!source_itself &&
            !confirm(win.prompts, parent_dlg, replace_title(), replace_text(from_utf8(*existing))))
            return result;
    }

    // When the active standard is the one saved, the new rows must be in use at once.
    const bool was_active =
        unicode_upper(win.standard_section().classification) == kCustomKey &&
        (equals_folded(win.standard_section().custom_standard_name, save_name) ||
         (overwrite && source.known_key &&
          equals_folded(win.standard_section().custom_standard_name, from_utf8(*source.known_key))));

    // A unit system or currency left empty in the editor falls back to the project's present one.
    const QString unit_system =
        edited->unit_system.isEmpty() ? win.standard_section().unit_system : edited->unit_system;
    const QString currency = edited->currency.isEmpty() ? win.standard_section().currency : edited->currency;
    standard_controller::save_custom_standard_file(win, save_name, edited->rows, unit_system, currency,
                                                   edited->use_codes);

    // Must be read before set_current_custom_standard replaces it. Going from metric to imperial,
    // a later read would give imperial, and set_unit_system would see no change to carry out.
    const QString previous_units = win.standard_section().unit_system;
    set_current_custom_standard(win, win, save_name);
    win.standard_section().classification = kCustomKey;
    win.standard_section().currency = currency;
    // Making the standard current stored its unit system already; the switch must start from the
    // old one so that unit labels and manual prices follow.
    win.standard_section().unit_system = previous_units;
    tool_controller::set_unit_system(win, unit_system, true, true, false);
    win.standard_section().standard_use_codes = edited->use_codes;
    standard_controller::remember_last_standard(win);

    // Moves the selection to the saved standard; choose_standard relies on this when it reads the
    // combo box again after creating one.
    if (cbo_class != nullptr)
        select_custom_entry(*cbo_class, save_name);
    standard_controller::update_standard_button(win);

    // Decided before the project's standard was changed above, as afterwards the saved one would
    // always look active. It also holds for a rename: when the active "Office" is overwritten as
    // "Bridge", the old key still matches.
    if (was_active) {
        complete_standard_switch(win, win.standard_section().unit_system, win.standard_section().currency);
        // Tells choose_standard that no switch is owed for this save.
        result.switched = true;
    }
    result.saved = true;
    return result;
}

void choose_standard(KelvoranQt& win)
{
    QDialog dialog(&win);
    dialog.setWindowTitle(QStringLiteral("Choose standard"));
    auto* layout = new QVBoxLayout(&dialog);
    auto* form = new QFormLayout();
    layout->addLayout(form);

    auto* combo = new QComboBox(&dialog);
    combo->setObjectName(QString::fromLatin1(CHOOSER_COMBO_NAME));
    fill_standard_combo(*combo, win);
    form->addRow(QStringLiteral("Classification"), combo);

    auto* manage = new QPushButton(QStringLiteral("Manage chosen standard"), &dialog);
    manage->setObjectName(QString::fromLatin1(CHOOSER_MANAGE_BUTTON_NAME));
    form->addRow(manage);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    layout->addWidget(buttons);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);

    // A standard saved from here is current at once; until OK switches to it (or to another one),
    // the rest of its switch is still owed.
    bool switch_owed = false;
    // The handler holds local variables by reference, which works because the button belongs to
    // the dialog and the dialog runs within this call.
    bind(win, manage, "_action_manage_custom_standard", [&win, &dialog, combo, &switch_owed] {
        // The "create new" entry creates, rather than editing a standard named after the entry's key.
        const bool create = combo_choice(*combo).kind == StandardChoice::Kind::CreateNew;
        const ManageResult managed = manage_custom_standard(win, &dialog, combo, create);
        // A cancelled edit leaves an earlier debt standing. Saving inactive "A" owes a switch;
        // saving "A" again finds it active, switches at once and clears the debt.
        if (managed.saved)
            switch_owed = !managed.switched;
    });

    // Takes units and currency from the project, where manage_custom_standard has already put
    // those of the saved standard.
    const auto settle_owed_switch = [&win, &switch_owed] {
        if (switch_owed)
            complete_standard_switch(win, win.standard_section().unit_system,
                                     win.standard_section().currency);
    };

    // Cancel does not undo a standard saved from here, so its switch must still be completed, or
    // the old prices and codes would stay in use beside it.
    if (win.prompts.run_dialog(dialog) != QDialog::Accepted) {
        settle_owed_switch();
        return;
    }

    StandardChoice choice = combo_choice(*combo);
    if (choice.kind == StandardChoice::Kind::CreateNew) {
        const ManageResult managed = manage_custom_standard(win, &dialog, combo, true);
        // Giving up on the new standard ends the chooser without applying any choice, but an
        // earlier save may still need its switch.
        if (!managed.saved) {
            settle_owed_switch();
            return;
        }
        // The selection has moved from the create entry to the new standard, so reading it again
        // gives a custom choice with its name.
        choice = combo_choice(*combo);
    }

    const StandardTarget target = apply_standard_choice(win, win, choice);
    if (choice.kind == StandardChoice::Kind::Custom) {
        // The file's current standard is what the next start makes current: it must be this one.
        write_custom_standards_file(win, win.standard_section().custom_standard_name, custom_standard_home());
    }
    // Runs the full switch for the final choice, so an owed one needs no separate settling on this
    // path.
    complete_standard_switch(win, target.unit_system, target.currency);
}

} // namespace standard_chooser

} // namespace kelvoran::ui
