/*
 * Supplies the Qt implementation of each prompt the window can show, as a struct of callable
 * members. dialog_prompt_seam() fills the members one by one, mostly with lambdas around Qt's
 * static dialog functions; the box with buttons of its own and the list prompt build their dialogs
 * by hand because they must report an index. Code that asks a question calls a member and waits,
 * since each of these dialogs is modal. Cancelling a text, number or list prompt gives an empty
 * optional, which keeps it apart from an answer that happens to be empty or zero.
 */
#include "kelvoran/ui/window/prompt_seam.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QDialog>
#include <QFileDialog>
#include <QInputDialog>
#include <QMenu>
#include <QPointer>
#include <QPushButton>

namespace kelvoran::ui {

namespace {

// Builds the box from the spec, runs it and turns the clicked button back into its position in
// spec.buttons.
int run_choice_box(QWidget* parent, const ChoiceBox& spec)
{
    QMessageBox box(spec.icon, spec.title, spec.text, QMessageBox::NoButton, parent);
    if (!spec.informative_text.isEmpty())
        box.setInformativeText(spec.informative_text);
    // Filled in the order of spec.buttons, one entry for each, so position i means the same button
    // in both lists. The box owns the buttons; these pointers are valid only until it goes out of
    // scope.
    std::vector<QAbstractButton*> buttons;
    for (const ChoiceBox::Button& button : spec.buttons) {
        // A standard button wins: when one is set, the text and role of the entry are not used.
        if (button.standard != QMessageBox::NoButton)
            buttons.push_back(box.addButton(button.standard));
        else
            buttons.push_back(box.addButton(button.text, button.role));
    }
    // Any index outside the list gives nullptr. With three buttons 0 to 2 are found, while -1 and
    // 3 are not.
    const auto at = [&buttons](int index) -> QAbstractButton* {
        return index >= 0 && index < int(buttons.size()) ? buttons[std::size_t(index)] : nullptr;
    };
    // qobject_cast of nullptr is nullptr again, so an index of -1 skips the call and Qt picks the
    // default itself.
    if (auto* chosen_default = qobject_cast<QPushButton*>(at(spec.default_button)))
        box.setDefaultButton(chosen_default);
    if (QAbstractButton* escape = at(spec.escape_button))
        box.setEscapeButton(escape);
    box.exec();
    // The button is compared by pointer because the value returned by exec() does not identify
    // buttons added with a text and a role.
    for (std::size_t i = 0; i < buttons.size(); ++i) {
        if (box.clickedButton() == buttons[i])
            return int(i);
    }
    // Reached when the clicked button is not in the list. An empty spec.buttons ends here too, as
    // Qt then adds an OK button of its own.
    return -1;
}

} // namespace

PromptSeam dialog_prompt_seam()
{
    PromptSeam prompts;
    prompts.information = [](QWidget* parent, const QString& title, const QString& text) {
        QMessageBox::information(parent, title, text);
    };
    prompts.warning = [](QWidget* parent, const QString& title, const QString& text) {
        QMessageBox::warning(parent, title, text);
    };
    prompts.critical = [](QWidget* parent, const QString& title, const QString& text) {
        QMessageBox::critical(parent, title, text);
    };
    prompts.question = [](QWidget* parent, const QString& title, const QString& text,
                          QMessageBox::StandardButtons buttons, QMessageBox::StandardButton default_button) {
        return QMessageBox::question(parent, title, text, buttons, default_button);
    };
    prompts.choose = run_choice_box;
    prompts.number = [](QWidget* parent, const QString& title, const QString& label, double value, double min,
                        double max, int decimals) -> std::optional<double> {
        // On Cancel getDouble returns the start value, so the number alone cannot tell. Offered
        // 2.5, both OK and Cancel give 2.5, and only the flag differs.
        bool ok = false;
        const double answer = QInputDialog::getDouble(parent, title, label, value, min, max, decimals, &ok);
        if (!ok)
            return std::nullopt;
        return answer;
    };
    prompts.text = [](QWidget* parent, const QString& title, const QString& label,
                      const QString& preset) -> std::optional<QString> {
        // An accepted empty line comes back as an empty string, while Cancel gives no value at
        // all. Callers can therefore treat clearing a text and backing out differently.
        bool ok = false;
        const QString answer = QInputDialog::getText(parent, title, label, QLineEdit::Normal, preset, &ok);
        if (!ok)
            return std::nullopt;
        return answer;
    };
    prompts.list_entry = [](QWidget* parent, const QString& title, const QString& label,
                            const QStringList& entries, int current) -> std::optional<int> {
        QInputDialog dialog(parent);
        dialog.setWindowTitle(title);
        dialog.setLabelText(label);
        dialog.setComboBoxItems(entries);
        dialog.setComboBoxEditable(false);
        if (current >= 0 && current < entries.size())
            dialog.setTextValue(entries.at(current));
        // Two entries may read alike: the combo box's own index tells them apart.
        auto* combo = dialog.findChild<QComboBox*>();
        // With entries A, B, A and current 2, selecting by text would stop at index 0; setting the
        // index selects the third entry.
        if (combo != nullptr && current >= 0 && current < combo->count())
            combo->setCurrentIndex(current);
        if (dialog.exec() != QDialog::Accepted)
            return std::nullopt;
        // Without a combo box only the text is left to go by, and indexOf finds the first of equal
        // entries.
        const int at =
            combo != nullptr ? combo->currentIndex() : static_cast<int>(entries.indexOf(dialog.textValue()));
        // An empty list accepted with OK gives index -1 and so ends like Cancel. A returned index
        // can be used on entries without another check.
        if (at < 0 || at >= entries.size())
            return std::nullopt;
        return at;
    };
    prompts.open_file_name = [](QWidget* parent, const QString& title, const QString& start,
                                const QString& filter) {
        return QFileDialog::getOpenFileName(parent, title, start, filter);
    };
    prompts.open_file_names = [](QWidget* parent, const QString& title, const QString& start,
                                 const QString& filter) {
        return QFileDialog::getOpenFileNames(parent, title, start, filter);
    };
    prompts.save_file_name = [](QWidget* parent, const QString& title, const QString& start,
                                const QString& filter) {
        return QFileDialog::getSaveFileName(parent, title, start, filter);
    };
    prompts.directory = [](QWidget* parent, const QString& title, const QString& start) {
        return QFileDialog::getExistingDirectory(parent, title, start);
    };
    // The dialog stays the caller's: it is only run here, so its widgets can still be read after
    // the call returns.
    prompts.run_dialog = [](QDialog& dialog) { return dialog.exec(); };
    prompts.run_menu = [](QMenu& menu, const QPoint& global_pos) { return menu.exec(global_pos); };
    return prompts;
}

// Goes through the question member, so a replaced one answers here too. Anything but Yes counts as
// refusal, including closing the box. The member must be set, as calling an empty std::function
// throws.
bool confirm(const PromptSeam& prompts, QWidget* parent, const QString& title, const QString& text)
{
    return prompts.question(parent, title, text, QMessageBox::Yes | QMessageBox::No, QMessageBox::No) ==
           QMessageBox::Yes;
}

} // namespace kelvoran::ui
