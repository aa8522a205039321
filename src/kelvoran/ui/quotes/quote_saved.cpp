// Saved quotes and quote templates: the project's list of saved quotes, and template files that
// carry a quote's settings and rows from one project to another.
#include "kelvoran/ui/quotes/quote_columns_dialog.h"
#include "kelvoran/ui/quotes/quote_designer.h"
#include "kelvoran/ui/quotes/quote_export.h"
#include "kelvoran/ui/quotes/quote_print.h"
#include "kelvoran/ui/quotes/quote_tab.h"

#include "kelvoran/base/config.h"
#include "kelvoran/base/text_format.h"
#include "kelvoran/base/unreadable_file.h"
#include "kelvoran/budget/budget_row.h"
#include "kelvoran/phases/phase_outline.h"
#include "kelvoran/project/project_lists_section.h"
#include "kelvoran/quotes/quote_library.h"
#include "kelvoran/quotes/quote_rows.h"
#include "kelvoran/quotes/quote_state.h"
#include "kelvoran/ui/budget/budget_controller.h"
#include "kelvoran/ui/budget/phase_budget_view.h"
#include "kelvoran/ui/widgets/display_text_views.h"
#include "kelvoran/ui/widgets/widgets.h"
#include "kelvoran/ui/window/main_window.h"
#include "kelvoran/ui/window/window_toolkit.h"

#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFile>
#include <QFileInfo>
#include <QFontComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QIcon>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QVBoxLayout>

#include <cmath>

namespace kelvoran::ui {

using namespace kelvoran::quotes;

namespace quote_controller {

// Stores a snapshot of the current quote under a name in the project's list. Every way out before
// the store, whether no rows, a cancelled prompt, a blank name or a refused replacement, leaves
// the list as it was.
void save_project_quote(KelvoranQt& win)
{
    Json& state = state_of(win);
    if (state["rows"].empty()) {
        win.prompts.information(&win, QStringLiteral("Save quote"),
                                QStringLiteral("There are no quote rows to save."));
        return;
    }
    QString preset = text_setting(state["settings"], "title").trimmed();
    if (preset.isEmpty())
        preset = QStringLiteral("Quote");
    const std::optional<QString> typed =
        win.prompts.text(&win, QStringLiteral("Save quote"), QStringLiteral("Quote name:"), preset);
    if (!typed)
        return;
    // The trimmed name is used for the lookup, the question and the snapshot alike, so stray
    // blanks do not make a second entry.
    const QString name = typed->trimmed();
    if (name.isEmpty()) {
        win.prompts.information(&win, QStringLiteral("Save quote"),
                                QStringLiteral("Quote name is required."));
        return;
    }
    // Looked up once: the result decides whether to ask, and is then handed to store_saved_quote.
    const bool exists = find_saved_quote(state, name).has_value();
    if (exists &&
        win.prompts.question(&win, QStringLiteral("Save quote"),
                             QStringLiteral("Replace saved quote '%1'?").arg(name),
                             QMessageBox::Yes | QMessageBox::No, QMessageBox::No) != QMessageBox::Yes)
        return;
    store_saved_quote(state, _current_quote_snapshot(state, name), exists);
    _update_summary(win);
    set_status(win, QStringLiteral("Quote saved in project: %1").arg(name));
    changed(win);
}

// Lists the saved quotes and acts on the selected one. Duplicate and Delete change the project at
// the click and leave the dialog open, while Load replaces the current quote and closes it. The
// dialog's result is therefore not looked at.
void manage_project_quotes(KelvoranQt& win)
{
    QDialog dialog(&win);
    dialog.setObjectName(QStringLiteral("saved_quotes_dialog"));
    dialog.setWindowTitle(QStringLiteral("Saved quotes"));
    dialog.resize(700, 420);
    auto* layout = new QVBoxLayout(&dialog);
    layout->addWidget(new QLabel(QStringLiteral("Saved quotes in this project:"), &dialog));
    auto* list = new QListWidget(&dialog);
    list->setObjectName(QStringLiteral("saved_quotes_list"));
    layout->addWidget(list, 1);
    auto* row = new QHBoxLayout;
    auto* load = new QPushButton(QStringLiteral("Load"), &dialog);
    auto* duplicate = new QPushButton(QStringLiteral("Duplicate"), &dialog);
    auto* remove = new QPushButton(QStringLiteral("Delete"), &dialog);
    row->addWidget(load);
    row->addWidget(duplicate);
    row->addWidget(remove);
    row->addStretch(1);
    layout->addLayout(row);
    auto* close = new QPushButton(QStringLiteral("Close"), &dialog);
    layout->addWidget(close, 0, Qt::AlignRight);
    // Entries that are not objects are skipped, so a row number is not a list index. With a quote,
    // a null and a quote saved, the second row stands for index 2, which is why each item carries
    // its own index.
    const auto fill = [&win, list] {
        list->clear();
        const Json& saved = state_of(win)["saved_quotes"];
        for (std::size_t i = 0; i < saved.size(); ++i) {
            if (!saved[i].is_object())
                continue;
            auto* entry = new QListWidgetItem(_quote_snapshot_label(saved[i]), list);
            entry->setData(Qt::UserRole, static_cast<qulonglong>(i));
        }
    };
    fill();
    // Turns the selection into an index and checks it against the list as it is now. The index
    // holds only until the list changes, so code that adds or removes an entry must call fill
    // afterwards.
    const auto chosen = [&win, list]() -> std::optional<std::size_t> {
        const QListWidgetItem* entry = list->currentItem();
        if (entry == nullptr)
            return std::nullopt;
        const std::size_t at = entry->data(Qt::UserRole).toULongLong();
        const Json& saved = state_of(win)["saved_quotes"];
        if (at >= saved.size() || !saved[at].is_object())
            return std::nullopt;
        return at;
    };
    const auto do_load = [&win, &dialog, chosen] {
        const std::optional<std::size_t> at = chosen();
        if (!at)
            return;
        // Copied out first, so loading does not depend on a reference into the saved list staying
        // valid while the quote state changes.
        const Json snapshot = state_of(win)["saved_quotes"][*at];
        _load_project_quote(win.lists_section().quote_state, snapshot);
        refresh_quote_ui(win);
        changed(win);
        dialog.accept();
    };
    QObject::connect(load, &QPushButton::clicked, &dialog, do_load);
    // A double click makes the item current first, so the Load handler finds it through the
    // selection.
    QObject::connect(list, &QListWidget::itemDoubleClicked, &dialog, do_load);
    QObject::connect(duplicate, &QPushButton::clicked, &dialog, [&win, &dialog, chosen, fill] {
        const std::optional<std::size_t> at = chosen();
        if (!at)
            return;
        // A nameless entry is offered as "Quote copy", so the prompt never opens with a bare "
        // copy".
        QString name = json_string(state_of(win)["saved_quotes"][*at], "name");
        if (name.isEmpty())
            name = QStringLiteral("Quote");
        const std::optional<QString> typed =
            win.prompts.text(&dialog, QStringLiteral("Duplicate quote"), QStringLiteral("New quote name:"),
                             name + QStringLiteral(" copy"));
        // A blank name ends this as quietly as Cancel does, without a message.
        if (!typed || typed->trimmed().isEmpty())
            return;
        duplicate_saved_quote(win.lists_section().quote_state, *at, *typed);
        fill();
        _update_summary(win);
        changed(win);
    });
    QObject::connect(remove, &QPushButton::clicked, &dialog, [&win, &dialog, chosen, fill] {
        const std::optional<std::size_t> at = chosen();
        if (!at)
            return;
        Json& saved = state_of(win)["saved_quotes"];
        QString name = json_string(saved[*at], "name");
        if (name.isEmpty())
            name = QStringLiteral("Quote");
        // No is the default button, so pressing Enter by habit keeps the quote.
        if (win.prompts.question(&dialog, QStringLiteral("Saved quotes"),
                                 QStringLiteral("Delete saved quote '%1'?").arg(name),
                                 QMessageBox::Yes | QMessageBox::No, QMessageBox::No) != QMessageBox::Yes)
            return;
        // Later entries move down by one: erasing index 1 of four turns 2 and 3 into 1 and 2. The
        // refill renumbers the items before the next click can use an old index.
        saved.erase(saved.begin() + static_cast<std::ptrdiff_t>(*at));
        fill();
        _update_summary(win);
        changed(win);
    });
    QObject::connect(close, &QPushButton::clicked, &dialog, &QDialog::reject);
    win.prompts.run_dialog(dialog);
}

// All templates share one file, so saving reads the whole set, changes one entry in memory and
// writes the set back. The project itself is not altered, which is why changed is not called here.
void save_quote_template(KelvoranQt& win)
{
    const std::optional<QString> typed = win.prompts.text(&win, QStringLiteral("Save quote template"),
                                                          QStringLiteral("Template name:"), QString());
    if (!typed)
        return;
    const QString name = typed->trimmed();
    if (name.isEmpty()) {
        win.prompts.information(&win, QStringLiteral("Quote template"),
                                QStringLiteral("Template name is required."));
        return;
    }
    const QString path = quote_templates_file();
    QuoteTemplates templates = _load_quote_templates(path);
    if (templates.count(name) != 0 &&
        win.prompts.question(&win, QStringLiteral("Quote template"),
                             QStringLiteral("Replace existing template '%1'?").arg(name),
                             QMessageBox::Yes | QMessageBox::No, QMessageBox::No) != QMessageBox::Yes)
        return;
    // Only the copy in memory changes here, so the error path below has nothing to undo.
    templates[name] = quote_template_of(_settings(win), state_of(win)["logo"]);
    QString kept_aside;
    try {
        // A file this program cannot read is the user's: it is kept beside the new one.
        if (is_unreadable_templates_file(path)) {
            // Must come before the save, which writes to the same path. If keeping the old file
            // throws, the save is skipped and the failure is shown.
            keep_unreadable_file(path);
            kept_aside = unreadable_backup_path(path);
        }
        _save_quote_templates(path, templates);
    } catch (const std::exception& failure) {
        win.prompts.warning(
            &win, QStringLiteral("Quote template"),
            QStringLiteral("Could not save template:\n%1").arg(QString::fromUtf8(failure.what())));
        return;
    }
    QString status = QStringLiteral("Quote template saved: %1").arg(name);
    if (!kept_aside.isEmpty())
        status += QStringLiteral(" (the unreadable templates file was kept as %1)").arg(kept_aside);
    set_status(win, status);
}

// Applies a template chosen in a dialog that can also delete templates. The set loaded here serves
// the whole dialog: the delete handler updates it by reference, so the lookup after the dialog
// sees the same templates as the list.
void use_quote_template(KelvoranQt& win)
{
    const QString path = quote_templates_file();
    QuoteTemplates templates = _load_quote_templates(path);
    if (templates.empty()) {
        win.prompts.information(&win, QStringLiteral("Quote template"),
                                QStringLiteral("No saved quote templates."));
        return;
    }
    QDialog dialog(&win);
    dialog.setObjectName(QStringLiteral("quote_template_dialog"));
    dialog.setWindowTitle(QStringLiteral("Use quote template"));
    auto* layout = new QVBoxLayout(&dialog);
    layout->addWidget(new QLabel(QStringLiteral("Select template:"), &dialog));
    auto* list = new QListWidget(&dialog);
    list->setObjectName(QStringLiteral("quote_template_list"));
    for (const auto& [name, value] : templates)
        list->addItem(name); // The map's order: by character code.
    // Preselects the first template, so OK works without a click; the set is known not to be empty
    // here.
    list->setCurrentRow(0);
    layout->addWidget(list, 1);
    auto* box = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    // The action role neither accepts nor rejects the dialog, so it stays open after a deletion.
    QPushButton* remove = box->addButton(QStringLiteral("Delete"), QDialogButtonBox::ActionRole);
    layout->addWidget(box);
    QObject::connect(box, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(box, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    QObject::connect(remove, &QPushButton::clicked, &dialog, [&win, &dialog, &templates, list, path] {
        QListWidgetItem* entry = list->currentItem();
        if (entry == nullptr)
            return;
        const QString name = entry->text();
        if (win.prompts.question(&dialog, QStringLiteral("Quote template"),
                                 QStringLiteral("Delete template '%1'?").arg(name),
                                 QMessageBox::Yes | QMessageBox::No, QMessageBox::No) != QMessageBox::Yes)
            return;
        // The deletion is tried on a copy and written to the file first. Only when that succeeds
        // do the shared set and the list follow, so after a failed write all three still show the
        // template.
        QuoteTemplates without = templates;
        without.erase(name);
        try {
            _save_quote_templates(path, without);
        } catch (const std::exception& failure) {
            win.prompts.warning(
                &dialog, QStringLiteral("Quote template"),
                QStringLiteral("Could not delete template:\n%1").arg(QString::fromUtf8(failure.what())));
            return;
        }
        templates = std::move(without);
        // Deleting the item also takes it out of the list widget. The name was copied earlier, so
        // nothing here needs the item any more.
        delete entry;
    });
    // The list can be empty by now if all templates were deleted, so OK may arrive without a
    // current item.
    if (win.prompts.run_dialog(dialog) != QDialog::Accepted || list->currentItem() == nullptr)
        return;
    const QString name = list->currentItem()->text();
    const auto it = templates.find(name);
    // A template that is gone or that apply_quote_template turns down ends here, before the window
    // is refreshed or the project marked through changed.
    if (it == templates.end() || !apply_quote_template(win.lists_section().quote_state, it->second))
        return;
    refresh_quote_ui(win);
    set_status(win, QStringLiteral("Quote template applied: %1").arg(name));
    changed(win);
}

} // namespace quote_controller

} // namespace kelvoran::ui
