/*
 * Shows the log as a list beside a read-only text field. The constructor copies the entries in
 * reverse order, so a list row and its index in the copy are the same number, and each change of
 * row fills the text from that entry. Later additions to the project's log do not appear in an
 * open dialog.
 */
#include "kelvoran/ui/email/email_log_dialog.h"

#include "kelvoran/services/email_log.h"

#include <QHBoxLayout>
#include <QListWidget>
#include <QPushButton>
#include <QSplitter>
#include <QTextEdit>
#include <QVBoxLayout>

namespace kelvoran::ui {

EmailLogDialog::EmailLogDialog(QWidget* parent, const std::vector<Json>& entries)
    : QDialog(parent)
    , entries_(entries.rbegin(), entries.rend())
{
    setWindowTitle(QStringLiteral("Project Email Log"));
    resize(700, 500);
    auto* layout = new QVBoxLayout(this);
    auto* splitter = new QSplitter(Qt::Horizontal, this);
    list_entries = new QListWidget(splitter);
    text_details = new QTextEdit(splitter);
    text_details->setReadOnly(true);
    splitter->addWidget(list_entries);
    splitter->addWidget(text_details);
    splitter->setSizes({220, 480});
    layout->addWidget(splitter);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    btn_close = new QPushButton(QStringLiteral("Close"), this);
    buttons->addWidget(btn_close);
    layout->addLayout(buttons);
    connect(btn_close, &QPushButton::clicked, this, &QDialog::accept);

    for (const Json& entry : entries_)
        list_entries->addItem(services::email_log_list_line(entry));
    // Connected before the first row is chosen, so that choosing it already fills the details.
    connect(list_entries, &QListWidget::currentRowChanged, this, [this] { show_selected(); });
    if (!entries_.empty())
        list_entries->setCurrentRow(0);
    show_selected();
}

void EmailLogDialog::show_selected()
{
    // The row is -1 when the list is empty or nothing is current; the details are then blank.
    const int row = list_entries->currentRow();
    if (row < 0 || row >= static_cast<int>(entries_.size())) {
        text_details->clear();
        return;
    }
    text_details->setPlainText(services::email_log_details(entries_[static_cast<std::size_t>(row)]));
}

} // namespace kelvoran::ui
