/*
 * Lets the user choose the quote's columns, their titles and their widths in a modal dialog that
 * lives for one call. The current settings fill one row for each entry of OFFER_COLUMNS; on OK the
 * three column settings are replaced as a whole and an autosave is requested. Rows and table
 * entries are matched by position, so both loops must keep the table's order.
 */
#include "kelvoran/ui/quotes/quote_columns_dialog.h"

#include "kelvoran/quotes/quote_layout.h"
#include "kelvoran/quotes/quote_state.h"
#include "kelvoran/ui/quotes/quote_tab.h"
#include "kelvoran/ui/window/main_window.h"
#include "kelvoran/ui/window/window_toolkit.h"

#include <QCheckBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QSpinBox>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace kelvoran::ui::quote_controller {

using namespace kelvoran::quotes;

void choose_offer_columns(KelvoranQt& win)
{
    Json& settings = _settings(win);
    std::vector<QString> visible;
    for (const VisibleColumn& c : _visible_offer_columns(settings))
        visible.push_back(c.key);
    const Json labels = setting(settings, "column_labels");
    const Json widths = setting(settings, "column_widths");

    QDialog dialog(&win);
    dialog.setObjectName(QStringLiteral("quote_columns_dialog"));
    dialog.setWindowTitle(QStringLiteral("Quote columns"));
    auto* layout = new QVBoxLayout(&dialog);
    auto* grid = new QGridLayout;
    grid->addWidget(new QLabel(QStringLiteral("Use"), &dialog), 0, 0);
    grid->addWidget(new QLabel(QStringLiteral("Column title"), &dialog), 0, 1);
    grid->addWidget(new QLabel(QStringLiteral("Width"), &dialog), 0, 2);
    struct Row
    {
        QCheckBox* use;
        QLineEdit* title;
        QSpinBox* width;
    };
    std::vector<Row> rows;
    int line = 1;
    for (const OfferColumn& c : OFFER_COLUMNS) {
        const QString key = QString::fromUtf8(c.key);
        Row row;
        row.use = new QCheckBox(QString::fromUtf8(c.label), &dialog);
        row.use->setObjectName(QStringLiteral("quote_column_use_") + key);
        row.use->setChecked(std::find(visible.begin(), visible.end(), key) != visible.end());
        // A missing or empty stored title shows the column's default label, so the edit starts out
        // filled.
        QString label = labels.is_object() ? json_string(labels, c.key) : QString();
        if (label.isEmpty())
            label = QString::fromUtf8(c.label);
        row.title = new QLineEdit(label, &dialog);
        row.title->setObjectName(QStringLiteral("quote_column_title_") + key);
        row.width = new QSpinBox(&dialog);
        row.width->setObjectName(QStringLiteral("quote_column_width_") + key);
        row.width->setRange(20, 600);
        const double width = widths.is_object() ? _as_float(member(widths, c.key), c.width) : c.width;
        // The fraction is cut off and the result held to the spin box's range: 150.9 becomes 150,
        // 12.7 becomes 20 and 900 becomes 600.
        row.width->setValue(static_cast<int>(std::clamp(std::trunc(width), 20.0, 600.0)));
        grid->addWidget(row.use, line, 0);
        grid->addWidget(row.title, line, 1);
        grid->addWidget(row.width, line, 2);
        rows.push_back(row);
        ++line;
    }
    layout->addLayout(grid);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    // OK goes through this check instead of straight to accept, so the dialog stays open with the
    // user's edits when no column is ticked. Capturing by reference works because the dialog and
    // the rows outlive the run below.
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, [&] {
        const bool any = std::any_of(rows.begin(), rows.end(), [](const Row& r) { return r.use->isChecked(); });
        if (!any) {
            win.prompts.information(&dialog, QStringLiteral("Quote columns"), QStringLiteral("Select at least one column."));
            return;
        }
        dialog.accept();
    });
    layout->addWidget(buttons);
    if (win.prompts.run_dialog(dialog) != QDialog::Accepted)
        return;
    // The result comes from run_dialog, not from the handler above, so the rule is checked again
    // before anything is written.
    const bool any = std::any_of(rows.begin(), rows.end(), [](const Row& r) { return r.use->isChecked(); });
    if (!any)
        return;
    Json keys = Json::array();
    Json new_labels = Json::object();
    Json new_widths = Json::object();
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const OfferColumn& c = OFFER_COLUMNS[i];
        // Only ticked columns enter the list, in table order. Titles and widths are stored for
        // unticked ones too, so a column keeps them when it is shown again.
        if (rows[i].use->isChecked())
            keys.push_back(c.key);
        const QString title = rows[i].title->text().trimmed();
        // A title left blank, or with spaces only, goes back to the default label.
        new_labels[c.key] = to_utf8(title.isEmpty() ? QString::fromUtf8(c.label) : title);
        new_widths[c.key] = rows[i].width->value();
    }
    // Fetched again after the dialog has run, instead of reusing the reference taken before it.
    Json& stored = _settings(win);
    stored["offer_columns"] = std::move(keys);
    stored["column_labels"] = std::move(new_labels);
    stored["column_widths"] = std::move(new_widths);
    guarded_step(win, "quote autosave", [&win] { win.autosave_project(); });
}

} // namespace kelvoran::ui::quote_controller
