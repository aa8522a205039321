/*
 * Turns a list of price rules into a searchable table and hands back the rule the user settles on.
 * The rules' cells, search texts and categories are computed once into a read-only model; a proxy
 * then hides the rows that fail the category or the search text, and the dialog maps the current
 * shown row back to its rule. That mapping rests on one order: model row n is rule n of the
 * dialog's own list, which does not change once the dialog is built.
 */
#include "kelvoran/ui/prices/pricebook_picker.h"

#include "kelvoran/ui/widgets/widgets.h"

#include <QAbstractTableModel>
#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSortFilterProxyModel>
#include <QTableView>
#include <QVBoxLayout>

#include <algorithm>
#include <set>

namespace kelvoran::ui {

namespace {

// A null value becomes an empty text here, so callers can test for a missing field with isEmpty().
QString rule_text(const PriceRule& rule, const char* key)
{
    const Json& value = member(rule, key);
    return value.is_null() ? QString() : json_to_qstring(value);
}

} // namespace

// Missing fields still leave their separating blank: code "M1", category "Wood", no match, name
// "Beam" and unit "m" give "m1 wood  beam m". A search can run across neighbouring fields, so "m1
// wood" finds this rule.
QString pricebook_picker_haystack(const PriceRule& rule)
{
    return QStringList{rule_text(rule, "code"), rule_text(rule, "category"), rule_text(rule, "match"),
                       rule_text(rule, "name"), rule_text(rule, "unit")}
        .join(QLatin1Char(' '))
        .toLower();
}

std::vector<std::pair<QString, QString>> pricebook_picker_categories(const PriceRules& rules)
{
    std::set<QString> categories;
    for (const PriceRule& rule : rules) {
        // Emptiness is tested before trimming, so a rule without a category adds no entry, while
        // one of blanks does. " Wood" and "Wood " merge into one entry; "Wood" and "wood" stay
        // two, and either one shows the rules of both because the filter compares lower-cased
        // texts.
        const QString category = rule_text(rule, "category");
        if (!category.isEmpty())
            categories.insert(category.trimmed());
    }
    std::vector<std::pair<QString, QString>> entries;
    for (const QString& category : categories)
        entries.emplace_back(category.isEmpty() ? QStringLiteral("-") : category, category);
    return entries;
}

// The order of the returned texts has to match the headers and the column count of the model
// below. A rule without a code shows its category in the Code column.
QStringList pricebook_picker_cells(const PriceRule& rule)
{
    QString code = rule_text(rule, "code");
    if (code.isEmpty())
        code = rule_text(rule, "category");
    // The presence of a match key decides here, not its text; the name is used only when the key
    // is absent.
    const QString name =
        rule.is_object() && rule.contains("match") ? rule_text(rule, "match") : rule_text(rule, "name");
    return {code, name, rule_text(rule, "unit"), rule_text(rule, "category"), rule_text(rule, "type")};
}

// The rules' cells and search texts, computed once.
class PricebookPickerModel : public QAbstractTableModel
{
public:
    // Fills three parallel lists with one entry per rule, in the order of the rules. The model has
    // no way to change afterwards, so it sends no change signals; a method that altered the lists
    // would have to send them.
    PricebookPickerModel(const PriceRules& rules, QObject* parent)
        : QAbstractTableModel(parent)
    {
        cells_.reserve(rules.size());
        haystacks_.reserve(rules.size());
        categories_.reserve(rules.size());
        for (const PriceRule& rule : rules) {
            cells_.push_back(pricebook_picker_cells(rule));
            haystacks_.push_back(pricebook_picker_haystack(rule));
            categories_.push_back(rule_text(rule, "category").trimmed().toLower());
        }
    }
    int rowCount(const QModelIndex& parent = {}) const override
    {
        // A valid parent is a cell, and cells have no children in a flat table.
        return parent.isValid() ? 0 : static_cast<int>(cells_.size());
    }
    int columnCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : 5; }
    QVariant data(const QModelIndex& index, int role) const override
    {
        // The tool tip repeats the cell's text, so that a text cut off by a narrow column can
        // still be read.
        if (!index.isValid() || (role != Qt::DisplayRole && role != Qt::ToolTipRole))
            return {};
        return cells_[static_cast<std::size_t>(index.row())].value(index.column());
    }
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override
    {
        static const QStringList headers{QStringLiteral("Code"), QStringLiteral("Name"),
                                         QStringLiteral("Unit"), QStringLiteral("Category"),
                                         QStringLiteral("Type")};
        if (orientation == Qt::Horizontal && role == Qt::DisplayRole)
            return headers.value(section);
        return QAbstractTableModel::headerData(section, orientation, role);
    }
    Qt::ItemFlags flags(const QModelIndex& index) const override
    {
        return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable : Qt::NoItemFlags;
    }
    // Takes a row of this model, not a row as shown behind the filter.
    const QString& haystack(int row) const { return haystacks_[static_cast<std::size_t>(row)]; }
    const QString& category(int row) const { return categories_[static_cast<std::size_t>(row)]; }

private:
    std::vector<QStringList> cells_;
    std::vector<QString> haystacks_;
    std::vector<QString> categories_;
};

// Shows a rule only if it passes both the category and the search test. Both comparisons respect
// case, so set() has to be given lower-cased texts.
class PricebookPickerFilter : public QSortFilterProxyModel
{
public:
    using QSortFilterProxyModel::QSortFilterProxyModel;

    void set(const QString& needle, const QString& category)
    {
        needle_ = needle;
        category_ = category;
        // Without this the proxy would keep showing the rows chosen for the former texts.
        invalidateRowsFilter();
    }

protected:
    bool filterAcceptsRow(int row, const QModelIndex&) const override
    {
        // The cast is unchecked: the source model must be a PricebookPickerModel, as the dialog
        // sets it. The row counts source rows, which is what haystack() and category() expect.
        const auto* model = static_cast<const PricebookPickerModel*>(sourceModel());
        if (!category_.isEmpty() && model->category(row) != category_)
            return false;
        return needle_.isEmpty() || model->haystack(row).contains(needle_);
    }

private:
    QString needle_;
    QString category_;
};

// Signals are connected last on purpose: adding the first entry to the combo box already changes
// its current index, and _apply_filter() needs the proxy and the table to exist.
PricebookPicker::PricebookPicker(QWidget* parent, const PriceRules& rules, const QString& title)
    : QDialog(parent)
    , _all_rules(rules)
{
    setWindowTitle(title);
    setMinimumSize(360, 280);
    resize(700, 500);
    cap_window_to_available(this);

    auto* layout = new QVBoxLayout(this);
    auto* filters = new QHBoxLayout;
    filters->addWidget(new QLabel(QStringLiteral("Category:")));
    cat = new QComboBox;
    // The empty value switches the category test off in the filter.
    cat->addItem(QStringLiteral("All categories"), QString());
    for (const auto& [text, value] : pricebook_picker_categories(_all_rules))
        cat->addItem(text, value);
    search = new QLineEdit;
    search->setPlaceholderText(QStringLiteral("Filter by name/code/unit..."));
    filters->addWidget(cat, 1);
    filters->addWidget(search, 2);
    layout->addLayout(filters);

    model_ = new PricebookPickerModel(_all_rules, this);
    filter_ = new PricebookPickerFilter(this);
    filter_->setSourceModel(model_);
    table = new QTableView;
    table->setModel(filter_);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setSelectionMode(QAbstractItemView::SingleSelection);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->verticalHeader()->setDefaultSectionSize(22);
    // Only the rows in view are measured when the columns are fitted.
    table->horizontalHeader()->setResizeContentsPrecision(0);
    layout->addWidget(table, 1);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto* ok = new QPushButton(QStringLiteral("OK"));
    auto* cancel = new QPushButton(QStringLiteral("Cancel"));
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    layout->addLayout(buttons);

    connect(ok, &QPushButton::clicked, this, [this] { accept(); });
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(table, &QTableView::doubleClicked, this, [this] { accept(); });
    connect(search, &QLineEdit::textChanged, this, [this] { _apply_filter(); });
    connect(cat, &QComboBox::currentIndexChanged, this, [this] { _apply_filter(); });
    _apply_filter();
}

void PricebookPicker::_apply_filter()
{
    // Both texts are brought to the form the model stores, so typing " Beam " searches for "beam".
    // The columns are fitted again because other rows are now in view.
    filter_->set(search->text().trimmed().toLower(), cat->currentData().toString().toLower());
    table->resizeColumnsToContents();
}

int PricebookPicker::shown_count() const
{
    return filter_->rowCount();
}

void PricebookPicker::select_shown_row(int row)
{
    table->setCurrentIndex(filter_->index(row, 0));
    table->selectRow(row);
}

void PricebookPicker::accept()
{
    // Cleared first, so that no earlier choice survives when there is no current row. The dialog
    // closes as accepted even then, so callers must check selected_rule and not the dialog result
    // alone.
    selected_rule.reset();
    const QModelIndex current = table->currentIndex();
    if (current.isValid()) {
        // The view counts shown rows, the list counts rules: if the filter shows only rules 4 and
        // 9, shown row 1 maps to rule 9.
        const int source = filter_->mapToSource(current).row();
        if (source >= 0 && static_cast<std::size_t>(source) < _all_rules.size())
            selected_rule = _all_rules[static_cast<std::size_t>(source)];
    }
    QDialog::accept();
}

} // namespace kelvoran::ui
