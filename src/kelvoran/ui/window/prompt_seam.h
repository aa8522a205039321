#pragma once
// The one seam through which the window asks the user anything: message boxes, a box with buttons
// of its own, a line of text, the file and folder dialogs, and the modal run of the program's own
// dialogs and menus. The window holds one (KelvoranQt::prompts), and so does every dialog that asks
// questions of its own; tests replace its members to answer without a modal loop. Every member is
// always set: dialog_prompt_seam() fills them with the real Qt dialogs.

#include <QMessageBox>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <vector>

QT_BEGIN_NAMESPACE
class QAction;
class QDialog;
class QMenu;
class QPoint;
class QWidget;
QT_END_NAMESPACE

namespace kelvoran::ui {

// A message box whose buttons are not (only) the standard ones.
struct ChoiceBox
{
    struct Button
    {
        // A button of its own: its text and role. With standard set, that standard button instead.
        QString text;
        QMessageBox::ButtonRole role = QMessageBox::InvalidRole;
        QMessageBox::StandardButton standard = QMessageBox::NoButton;
    };

    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QString title;
    QString text;
    // The smaller text under the main one; none when empty.
    QString informative_text;
    std::vector<Button> buttons;
    // Indices into buttons; -1 leaves the choice to Qt.
    int default_button = -1;
    int escape_button = -1;
};

struct PromptSeam
{
    using Box = std::function<void(QWidget* parent, const QString& title, const QString& text)>;
    using FileName = std::function<QString(QWidget* parent, const QString& title, const QString& start,
                                           const QString& filter)>;

    // Boxes with only an OK button.
    Box information;
    Box warning;
    Box critical;
    // A question with the buttons offered and the default one; the button chosen (the escape
    // button when dismissed).
    std::function<QMessageBox::StandardButton(QWidget* parent, const QString& title, const QString& text,
                                              QMessageBox::StandardButtons buttons,
                                              QMessageBox::StandardButton default_button)>
        question;
    // The index of the button chosen, -1 when none of them was.
    std::function<int(QWidget* parent, const ChoiceBox& box)> choose;
    // One line of text offered with a preset; nothing on Cancel.
    std::function<std::optional<QString>(QWidget* parent, const QString& title, const QString& label,
                                         const QString& preset)>
        text;
    // One entry of a list that cannot be edited, the entry at current preselected; the index of the
    // chosen entry (of equal ones, the one chosen), nothing on Cancel.
    std::function<std::optional<int>(QWidget* parent, const QString& title, const QString& label,
                                     const QStringList& entries, int current)>
        list_entry;
    // A number between min and max with the given decimals, offered with a start value; nothing on
    // Cancel.
    std::function<std::optional<double>(QWidget* parent, const QString& title, const QString& label,
                                        double value, double min, double max, int decimals)>
        number;
    // The file dialogs: the chosen path (paths), empty when cancelled. The save dialog has already
    // asked before replacing the file it returns.
    FileName open_file_name;
    std::function<QStringList(QWidget* parent, const QString& title, const QString& start,
                              const QString& filter)>
        open_file_names;
    FileName save_file_name;
    std::function<QString(QWidget* parent, const QString& title, const QString& start)> directory;
    // Runs one of the program's own dialogs, built and filled, modally; its result (QDialog::Accepted
    // or Rejected). A test fills the dialog's widgets and returns what its buttons would.
    std::function<int(QDialog& dialog)> run_dialog;
    // Pops a menu up at a global position; the action chosen, or nullptr.
    std::function<QAction*(QMenu& menu, const QPoint& global_pos)> run_menu;
};

// The real dialogs and boxes.
PromptSeam dialog_prompt_seam();

// A Yes/No question whose default is No: true for Yes.
bool confirm(const PromptSeam& prompts, QWidget* parent, const QString& title, const QString& text);

} // namespace kelvoran::ui
