#pragma once
// A read-only view of the project's e-mail log, newest entry first: the entries on the left, the
// chosen one's details on the right.

#include "kelvoran/base/json_io.h"

#include <QDialog>

#include <vector>

class QListWidget;
class QPushButton;
class QTextEdit;

namespace kelvoran::ui {

class EmailLogDialog : public QDialog
{
    Q_OBJECT

public:
    EmailLogDialog(QWidget* parent, const std::vector<Json>& entries);

    QListWidget* list_entries = nullptr;
    QTextEdit* text_details = nullptr;
    QPushButton* btn_close = nullptr;

private:
    void show_selected();

    // A copy, newest first.
    std::vector<Json> entries_;
};

} // namespace kelvoran::ui
