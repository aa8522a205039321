/*
 * Holds the item's layers in `layers` as the working model and shows them beside a filtered list
 * of price rules. Adding, removing or clearing changes that vector and then rebuilds the
 * right-hand table through _refresh_layers, while an edit in a cell or cell widget writes straight
 * into the entry at its row. The rule table keeps no rules: a row number there is an index into
 * what _filtered_rules returns for the current filters, so table and filters must stay in step.
 * Both accept buttons end in accept_with, which derives result_layers from the working layers
 * before the dialog closes.
 */
#include "kelvoran/ui/prices/pricebook_builder.h"

#include "kelvoran/prices/pricebook_layers.h"
#include "kelvoran/ui/widgets/widgets.h"

#include <QAbstractItemView>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTableWidget>
#include <QVBoxLayout>

#include <set>

namespace kelvoran::ui {

namespace {

// The enumerators are the column indices of table_layers, so their order must match the header
// labels set in the constructor. kLayerColumns stands last and so equals the number of columns, 8.
enum LayerColumn { kFp, kName, kCode, kUnit, kMethod, kThickness, kNet, kType, kLayerColumns };

// The new item belongs to no table yet; setItem in the callers hands it to the table, which then
// owns it.
QTableWidgetItem* text_item(const QString& text, bool editable)
{
    auto* item = new QTableWidgetItem(text);
    if (!editable)
        item->setFlags(item->flags() & ~Qt::ItemIsEditable);
    return item;
}

// A check box centred in its cell.
QCheckBox* centred_box(QTableWidget* table, int row, int column, bool checked)
{
    // A cell widget is stretched over its whole cell, so the box sits in a holder whose layout can
    // centre it.
    auto* holder = new QWidget(table);
    auto* layout = new QHBoxLayout(holder);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setAlignment(Qt::AlignCenter);
    auto* box = new QCheckBox(holder);
    // Set before the caller connects to toggled, so the starting state does not reach the handler
    // as if the user had clicked.
    box->setChecked(checked);
    layout->addWidget(box);
    // The table takes ownership of the holder, and the box is deleted with it when the row goes.
    table->setCellWidget(row, column, holder);
    return box;
}

} // namespace

BuildFromPricebookDialog::BuildFromPricebookDialog(QWidget* parent,
                                                   const std::vector<Json>& current_components,
                                                   const PriceRules& rules_in, const QString& title,
                                                   const QString& default_type)
    : QDialog(parent)
    , rules(rules_in)
{
    setObjectName(QStringLiteral("dlg_build_from_pricebook"));
    setWindowTitle(title);
    resize(1100, 650);
    cap_window_to_available(this);
    // The layers are copies, so the item's own components stay untouched while the dialog is open.
    // A component that is no JSON object becomes an empty one, so that the include key can be set
    // on it. Whatever a component held under that key, it starts as included.
    for (const Json& component : current_components) {
        Json layer = component.is_object() ? component : Json::object();
        layer[kFootprintIncludeKey] = true;
        layers.push_back(std::move(layer));
    }

    auto* root = new QVBoxLayout(this);
    auto* halves = new QHBoxLayout;
    root->addLayout(halves, 1);

    auto* left = new QVBoxLayout;
    auto* filters = new QHBoxLayout;
    filters->addWidget(new QLabel(QStringLiteral("Category:"), this));
    cbo_category = new QComboBox(this);
    // The filters read an entry's data, not its text, so this first entry passes an empty category
    // on. The "All tools" entry below works the same way.
    cbo_category->addItem(QStringLiteral("All categories"), QString());
    // A set lists each trimmed name once and in sorted order, which becomes the order of the combo
    // entries.
    std::set<QString> categories;
    std::set<QString> tools;
    for (const PriceRule& rule : rules) {
        const QString category = json_string(rule, "category").trimmed();
        if (!category.isEmpty())
            categories.insert(category);
        const QString tool = builder_rule_type(rule).trimmed();
        if (!tool.isEmpty())
            tools.insert(tool);
    }
    for (const QString& category : categories)
        cbo_category->addItem(category.trimmed().isEmpty() ? QStringLiteral("-") : category, category);
    filters->addWidget(cbo_category, 1);
    filters->addWidget(new QLabel(QStringLiteral("Tool:"), this));
    cbo_tool = new QComboBox(this);
    cbo_tool->addItem(QStringLiteral("All tools"), QString());
    for (const QString& tool : tools)
        cbo_tool->addItem(tool, tool);
    filters->addWidget(cbo_tool, 1);
    edit_search = new QLineEdit(this);
    edit_search->setPlaceholderText(QStringLiteral("Filter rules by name/code/unit..."));
    filters->addWidget(edit_search, 2);
    left->addLayout(filters);
    // The five columns are filled by position in _refresh_rules, whose list of cell texts must
    // keep this order.
    table_rules = new QTableWidget(0, 5, this);
    table_rules->setHorizontalHeaderLabels({QStringLiteral("Code"), QStringLiteral("Name"),
                                            QStringLiteral("Unit"), QStringLiteral("Category"),
                                            QStringLiteral("Type")});
    table_rules->setSelectionBehavior(QAbstractItemView::SelectRows);
    table_rules->setSelectionMode(QAbstractItemView::SingleSelection);
    table_rules->setEditTriggers(QAbstractItemView::NoEditTriggers);
    left->addWidget(table_rules, 1);
    btn_add = new QPushButton(QStringLiteral("Add selected to layers"), this);
    add_wrapped_row(left, {btn_add});
    halves->addLayout(left, 1);

    auto* right = new QVBoxLayout;
    table_layers = new QTableWidget(0, kLayerColumns, this);
    table_layers->setHorizontalHeaderLabels({QStringLiteral("FP"), QStringLiteral("Name"),
                                             QStringLiteral("Code"), QStringLiteral("Unit"),
                                             QStringLiteral("Method"), QStringLiteral("Thickness (mm)"),
                                             QStringLiteral("Net"), QStringLiteral("Type")});
    table_layers->setSelectionBehavior(QAbstractItemView::SelectRows);
    table_layers->setSelectionMode(QAbstractItemView::SingleSelection);
    table_layers->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed);
    right->addWidget(table_layers, 1);
    btn_remove = new QPushButton(QStringLiteral("Remove layer"), this);
    btn_clear = new QPushButton(QStringLiteral("Clear all"), this);
    add_wrapped_row(right, {btn_remove, btn_clear});
    lbl_fp_sum = new QLabel(QStringLiteral("Footprint thickness sum: 0 mm"), this);
    right->addWidget(lbl_fp_sum);
    halves->addLayout(right, 1);

    btn_replace = new QPushButton(QStringLiteral("Replace item layers"), this);
    btn_apply = new QPushButton(QStringLiteral("Apply changes"), this);
    btn_cancel = new QPushButton(QStringLiteral("Cancel"), this);
    add_wrapped_row(root, {btn_replace, btn_apply, btn_cancel});

    // The filter signals are connected after the combos have been filled, so adding the entries
    // does not start a refresh halfway through construction; the first fill is the explicit call
    // below.
    connect(edit_search, &QLineEdit::textChanged, this, [this] { _refresh_rules(); });
    connect(cbo_category, &QComboBox::currentIndexChanged, this, [this] { _refresh_rules(); });
    connect(cbo_tool, &QComboBox::currentIndexChanged, this, [this] { _refresh_rules(); });
    connect(table_rules, &QTableWidget::cellDoubleClicked, this, [this] { _add_selected_rule(); });
    connect(btn_add, &QPushButton::clicked, this, [this] { _add_selected_rule(); });
    connect(btn_remove, &QPushButton::clicked, this, [this] {
        // The current row is -1 when no layer is chosen, so the range check covers both that case
        // and an empty list.
        const int row = table_layers->currentRow();
        if (row < 0 || row >= static_cast<int>(layers.size()))
            return;
        layers.erase(layers.begin() + row);
        _refresh_layers();
    });
    connect(btn_clear, &QPushButton::clicked, this, [this] {
        layers.clear();
        _refresh_layers();
    });
    connect(btn_replace, &QPushButton::clicked, this, [this] { accept_with(QStringLiteral("replace")); });
    connect(btn_apply, &QPushButton::clicked, this, [this] { accept_with(QStringLiteral("apply")); });
    connect(btn_cancel, &QPushButton::clicked, this, &QDialog::reject);
    // cellChanged also fires when code sets an item, which is why _refresh_layers blocks the
    // table's signals while it fills the rows.
    connect(table_layers, &QTableWidget::cellChanged, this,
            [this](int row, int column) { on_layer_text_changed(row, column); });

    _refresh_rules();
    _refresh_layers();

    // Done after the first fill: choosing the tool here goes through the connected signal and
    // narrows the rule list at once.
    if (!default_type.isEmpty()) {
        // An exact match on the data wins. Otherwise the texts are compared without case, starting
        // at 1 so that "All tools" cannot match. With "area" given and "Area" listed, findData
        // returns -1 and the loop then finds the entry; with no match at all the combo stays on
        // "All tools".
        int at = cbo_tool->findData(default_type);
        for (int i = 1; at < 0 && i < cbo_tool->count(); ++i) {
            if (cbo_tool->itemText(i).compare(default_type, Qt::CaseInsensitive) == 0)
                at = i;
        }
        if (at >= 0)
            cbo_tool->setCurrentIndex(at);
    }
}

// Keeps the order of `rules`. _refresh_rules and _add_selected_rule both rely on getting the same
// sequence for the same filter settings.
std::vector<PriceRule> BuildFromPricebookDialog::_filtered_rules() const
{
    const QString category = cbo_category->currentData().toString();
    const QString tool = cbo_tool->currentData().toString();
    std::vector<PriceRule> out;
    for (const PriceRule& rule : rules) {
        if (builder_rule_passes(rule, category, tool, edit_search->text()))
            out.push_back(rule);
    }
    return out;
}

void BuildFromPricebookDialog::_refresh_rules()
{
    const std::vector<PriceRule> shown = _filtered_rules();
    // Going through zero rows discards the old items and the current row, so a choice made under
    // the previous filters cannot point at a different rule afterwards.
    table_rules->setRowCount(0);
    table_rules->setRowCount(static_cast<int>(shown.size()));
    for (int row = 0; row < static_cast<int>(shown.size()); ++row) {
        const PriceRule& rule = shown[static_cast<std::size_t>(row)];
        // A rule without a code shows its category in the Code column instead of an empty cell.
        QString code = json_string(rule, "code");
        if (code.isEmpty())
            code = json_string(rule, "category");
        const QStringList cells = {code, json_string(rule, "match"), json_string(rule, "unit"),
                                   json_string(rule, "category"), json_string(rule, "type")};
        for (int c = 0; c < cells.size(); ++c)
            table_rules->setItem(row, c, text_item(cells[c], false));
    }
    table_rules->resizeColumnsToContents();
}

void BuildFromPricebookDialog::_add_selected_rule()
{
    const int row = table_rules->currentRow();
    // Filtering again gives the list the table was filled from, because a change of any filter
    // rebuilds the table; the table row can therefore index it directly.
    const std::vector<PriceRule> shown = _filtered_rules();
    if (row < 0 || row >= static_cast<int>(shown.size()))
        return;
    // No check for duplicates: adding the same rule twice gives two layers that can be edited
    // separately.
    layers.push_back(builder_layer_from_rule(shown[static_cast<std::size_t>(row)]));
    _refresh_layers();
}

// The pointer leads into `layers` and is good until that vector grows, shrinks or is cleared.
// Callers ask for it anew in each handler and do not store it.
Json* BuildFromPricebookDialog::layer_at(int row)
{
    return row >= 0 && row < static_cast<int>(layers.size()) ? &layers[static_cast<std::size_t>(row)]
                                                             : nullptr;
}

// Each cell widget's handler captures the row it was made for. After an insertion or a removal
// those numbers would address the wrong layers, so the whole table is rebuilt instead of being
// patched.
void BuildFromPricebookDialog::_refresh_layers()
{
    filling_layers_ = true;
    {
        // This silences the table itself, not the widgets placed in its cells. Those get their
        // starting values before their own signals are connected.
        const QSignalBlocker blocker(table_layers);
        table_layers->setRowCount(0);
        table_layers->setRowCount(static_cast<int>(layers.size()));
        for (int row = 0; row < static_cast<int>(layers.size()); ++row) {
            const Json& layer = layers[static_cast<std::size_t>(row)];
            const Json* include = find_member(layer, kFootprintIncludeKey);
            // A layer without the include key counts as included.
            QCheckBox* fp = centred_box(table_layers, row, kFp, include == nullptr || truthy(*include));
            connect(fp, &QCheckBox::toggled, this, [this, row](bool on) {
                if (Json* target = layer_at(row)) {
                    (*target)[kFootprintIncludeKey] = on;
                    _recompute_fp_sum();
                }
            });
            // The code falls back to the class key when it is empty; an edit of the cell later
            // writes both keys.
            QString code = json_string(layer, "evs_code");
            if (code.isEmpty())
                code = json_string(layer, "evs_class");
            table_layers->setItem(row, kName, text_item(json_string(layer, "name"), true));
            table_layers->setItem(row, kCode, text_item(code, true));
            table_layers->setItem(row, kUnit, text_item(json_string(layer, "unit"), true));
            table_layers->setItem(row, kType, text_item(json_string(layer, "type"), true));

            auto* method = new QComboBox(table_layers);
            method->addItems(builder_methods());
            // A combo that cannot be edited selects a text only if it is in its list, so the
            // stored method is normalised before it is chosen.
            method->setCurrentText(norm_builder_method(json_string(layer, "calculation_method")));
            // `activated` reports a choice by the user and not setCurrentText, so showing a
            // normalised method does not write it into the layer.
            connect(method, &QComboBox::activated, this, [this, row, method] {
                if (Json* target = layer_at(row))
                    set_builder_layer_method(*target, method->currentText());
            });
            table_layers->setCellWidget(row, kMethod, method);

            auto* thickness = new QDoubleSpinBox(table_layers);
            thickness->setRange(0.0, 5000.0);
            thickness->setDecimals(1);
            thickness->setSuffix(QStringLiteral(" mm"));
            // Layers keep metres and the box shows millimetres: 0.125 m appears as 125.0 mm. The
            // value is set before the connection below, so rounding to one decimal or limiting to
            // the box's range affects the display and leaves the layer as it was.
            thickness->setValue(builder_layer_thickness_m(layer) * 1000.0);
            connect(thickness, &QDoubleSpinBox::valueChanged, this, [this, row](double mm) {
                if (Json* target = layer_at(row)) {
                    set_builder_layer_thickness_mm(*target, mm);
                    _recompute_fp_sum();
                }
            });
            table_layers->setCellWidget(row, kThickness, thickness);

            // The net-area flag has no part in the footprint sum, so its handler stores the value
            // without recomputing.
            QCheckBox* net = centred_box(table_layers, row, kNet, truthy(member(layer, "use_net_area")));
            connect(net, &QCheckBox::toggled, this, [this, row](bool on) {
                if (Json* target = layer_at(row))
                    (*target)["use_net_area"] = on;
            });
        }
    }
    table_layers->resizeColumnsToContents();
    filling_layers_ = false;
    _recompute_fp_sum();
}

// Writes an edited text cell back into the layer of the same row. A cell without an item, a row
// without a layer or a fill in progress is ignored.
void BuildFromPricebookDialog::on_layer_text_changed(int row, int column)
{
    Json* layer = layer_at(row);
    const QTableWidgetItem* item = table_layers->item(row, column);
    if (filling_layers_ || layer == nullptr || item == nullptr)
        return;
    const std::string text = to_utf8(item->text());
    switch (column) {
    case kName:
        (*layer)["name"] = text;
        break;
    // Both keys get the text, so that clearing the cell does not bring the old class back through
    // the fallback in _refresh_layers.
    case kCode:
        (*layer)["evs_code"] = text;
        (*layer)["evs_class"] = text;
        break;
    case kUnit:
        (*layer)["unit"] = text;
        break;
    case kType:
        (*layer)["type"] = text;
        break;
    // The remaining columns hold cell widgets that write through their own handlers.
    default:
        break;
    }
}

void BuildFromPricebookDialog::_recompute_fp_sum()
{
    footprint_sum_m = builder_footprint_sum_m(layers);
    lbl_fp_sum->setText(QStringLiteral("Footprint thickness sum: %1 mm")
                            .arg(QString::number(footprint_sum_m * 1000.0, 'f', 1)));
}

// The result is built before accept() closes the dialog, so it is complete when the caller's modal
// call returns. footprint_sum_m needs no update here, as the layer, footprint box and thickness
// handlers have kept it current. After a cancel, result_layers and apply_mode are still empty.
void BuildFromPricebookDialog::accept_with(const QString& mode)
{
    apply_mode = mode;
    result_layers = builder_result_layers(layers);
    accept();
}

} // namespace kelvoran::ui
