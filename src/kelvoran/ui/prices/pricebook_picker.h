#pragma once
// A small modal dialog that picks one rule of a price book, filtered by category and by a search
// text. The rules sit in a model behind a filter proxy, so that a keystroke over a book of tens of
// thousands of rules filters precomputed texts and the view lays out only the rows it shows.

#include "kelvoran/prices/price_book.h"

#include <QDialog>
#include <QString>
#include <QStringList>

#include <optional>
#include <utility>
#include <vector>

QT_BEGIN_NAMESPACE
class QComboBox;
class QLineEdit;
class QTableView;
QT_END_NAMESPACE

namespace kelvoran::ui {

// The lower-cased text a search runs over: code, category, match, name and unit joined by blanks.
QString pricebook_picker_haystack(const PriceRule& rule);
// (text, value) of the category entries after "All categories": the distinct stripped categories,
// in plain character order; "-" shows a category of blanks, whose value is empty.
std::vector<std::pair<QString, QString>> pricebook_picker_categories(const PriceRules& rules);
// The five cells of a rule: Code, Name, Unit, Category, Type.
QStringList pricebook_picker_cells(const PriceRule& rule);

class PricebookPickerModel;
class PricebookPickerFilter;

class PricebookPicker : public QDialog
{
public:
    PricebookPicker(QWidget* parent, const PriceRules& rules,
                    const QString& title = QStringLiteral("Pick from pricebook"));

    // The OK handler (also a double click): the rule of the current row, or none without one.
    void accept() override;
    // Re-applies the search and category (run on every change of either).
    void _apply_filter();
    // The number of rules shown.
    int shown_count() const;
    // Makes the shown row current (for the keyboard, a click and tests).
    void select_shown_row(int row);

    std::optional<PriceRule> selected_rule;
    QLineEdit* search = nullptr;
    QComboBox* cat = nullptr;
    QTableView* table = nullptr;

private:
    PriceRules _all_rules;
    PricebookPickerModel* model_ = nullptr;
    PricebookPickerFilter* filter_ = nullptr;
};

} // namespace kelvoran::ui
