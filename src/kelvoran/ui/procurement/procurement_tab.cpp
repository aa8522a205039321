/*
 * Fills the Procurement page with its widgets, connects them, and keeps the card list and the
 * detail area in step with the window's procurement_packages. setup_procurement_tab makes the tab
 * once, and build creates the controls before it hands them to the recipient, offer import,
 * comparison and export parts. Every change to a package or group edits the stored data or the set
 * of collapsed groups, then calls refresh_procurement_view, which rebuilds the list and ends in
 * refresh_procurement_detail. List rows and package indices differ, because headers take rows and
 * collapsed packages have none, so the current card is traced back to its package by id.
 */
#include "kelvoran/ui/procurement/procurement_tab.h"

#include "kelvoran/procurement/bid_packages.h"
#include "kelvoran/project/project_lists_section.h"
#include "kelvoran/ui/layout/layout_panels.h"
#include "kelvoran/ui/procurement/comparison_export.h"
#include "kelvoran/ui/procurement/manual_packages.h"
#include "kelvoran/ui/procurement/package_card_delegate.h"
#include "kelvoran/ui/procurement/package_settings_dialog.h"
#include "kelvoran/ui/procurement/procurement_comparison.h"
#include "kelvoran/ui/procurement/procurement_offer_import.h"
#include "kelvoran/ui/procurement/procurement_recipients.h"
#include "kelvoran/ui/widgets/display_text_views.h"
#include "kelvoran/ui/widgets/widgets.h"
#include "kelvoran/ui/window/main_window.h"
#include "kelvoran/ui/window/window_toolkit.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QDateTime>
#include <QDoubleSpinBox>
#include <QFont>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QInputDialog>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSplitter>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>

namespace kelvoran::ui {

using namespace kelvoran::procurement;

ProcurementTab::ProcurementTab(QWidget* parent)
    : QWidget(parent)
{
}

namespace procurement_controller {

namespace {

// The selectors name the list by its object name, so the style applies only while build sets
// procurementPackageList on it.
constexpr const char* kListStyle =
    "QListWidget#procurementPackageList { background: #20252d; border: 1px solid #2f3742; border-radius: 6px;"
    " padding: 6px; outline: none; }"
    "QListWidget#procurementPackageList::item { border: 1px solid #3b4552; border-radius: 6px; color: "
    "#f4f7fb;"
    " padding: 8px 10px; }"
    "QListWidget#procurementPackageList::item:hover { border-color: #536273; }"
    "QListWidget#procurementPackageList::item:selected,"
    " QListWidget#procurementPackageList::item:selected:!active { background: #234968;"
    " border: 1px solid #5fa8dc; color: #ffffff; }";

// A control whose handler comes with a later part of procurement: there, disabled, naming it.
QPushButton* pending_button(QWidget* parent, const char* text, const char* operation)
{
    auto* button = new QPushButton(QString::fromUtf8(text), parent);
    button->setEnabled(false);
    // The operation name travels with the button as a dynamic property, so other code can read
    // which action it stands for without knowing the widget.
    button->setProperty(panels::PENDING_OPERATION_PROPERTY, QString::fromLatin1(operation));
    return button;
}

QPushButton* button(QWidget* parent, const char* text)
{
    return new QPushButton(QString::fromUtf8(text), parent);
}

// Hands back two things: the box as the result and its layout through inner. The layout belongs to
// the box, so callers only add to it and never delete it.
QGroupBox* group_box(QWidget* parent, const char* title, QVBoxLayout*& inner)
{
    auto* box = new QGroupBox(QString::fromUtf8(title), parent);
    inner = new QVBoxLayout(box);
    inner->setContentsMargins(8, 8, 8, 8);
    inner->setSpacing(6);
    return box;
}

// Cards never set the mark role, so their value reads as an empty string and fails the test. A
// null item also gives false, which means "not a header" does not imply "a card": callers that go
// on to read the item must check for null themselves.
bool is_group_header(const QListWidgetItem* item)
{
    return item != nullptr && item->data(GROUP_MARK_ROLE).toString() == QLatin1String("group");
}

// Gives an empty string for an entry that is not an object or has no id, so list code can call it
// on any stored entry.
QString package_id_text(const Json& package)
{
    if (!package.is_object() || !package.contains("id"))
        return {};
    return _clean_text(package["id"]);
}

void request_autosave(KelvoranQt& win)
{
    // A failed request changes nothing the user did: the next save writes the packages.
    guarded_step(win, "procurement autosave", [&win] { win.autosave_project(); });
}

// The header stays enabled so that it receives clicks, and selectable so that it can become the
// current row; _selected_package_index treats that case as no package selected.
QListWidgetItem* make_group_header_item(const QString& group, int count, bool collapsed)
{
    auto* item = new QListWidgetItem(group_header_text(group, count, collapsed));
    QFont font = item->font();
    font.setBold(true);
    item->setFont(font);
    item->setBackground(QColor(QStringLiteral("#1f2933")));
    item->setForeground(QColor(QStringLiteral("#d7dee8")));
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
    item->setData(GROUP_MARK_ROLE, QStringLiteral("group"));
    // The bare name is kept apart from the shown text, which also depends on the count and the
    // collapsed state, so toggling never has to parse the label.
    item->setData(GROUP_NAME_ROLE, group);
    return item;
}

// The package of that id moves to the group (none for an empty name); its card stays selected.
void set_package_group(KelvoranQt& win, const QString& id, const QString& group)
{
    for (Json& entry : win.lists_section().procurement_packages) {
        if (entry.is_object() && package_id_text(entry) == id) {
            // An empty name is stored as an empty string; the key is not removed.
            entry["group"] = group.toStdString();
            break;
        }
    }
    // The list is rebuilt first because the card may now belong under another header; only then
    // does its new row exist to be selected. The autosave comes last, when data and view agree.
    refresh_procurement_view(win);
    _select_procurement_package_by_id(win, id);
    request_autosave(win);
}

// Headers are passed over so that a package is shown whenever a card is visible. With only
// headers, as when every group is collapsed, the current row becomes -1 and the detail shows no
// package.
void _select_first_non_group_row(QListWidget* list)
{
    for (int row = 0; row < list->count(); ++row) {
        if (!is_group_header(list->item(row))) {
            list->setCurrentRow(row);
            return;
        }
    }
    list->setCurrentRow(-1);
}

// The package settings and the packages and rows made by hand.
void connect_package_edits(KelvoranQt& win, ProcurementTab& tab)
{
    // The tab is the context object of these connections, so they end with it. The handlers hold
    // the window by reference, which means the window must outlive the tab.
    QObject::connect(tab.btn_proc_add_package, &QPushButton::clicked, &tab, [&win] {
        guarded_step(win, "add_manual_package", [&win] { add_manual_package(win); });
    });
    QObject::connect(tab.btn_proc_add_row, &QPushButton::clicked, &tab,
                     [&win] { guarded_step(win, "add_manual_row", [&win] { add_manual_row(win); }); });
    QObject::connect(tab.btn_proc_delete, &QPushButton::clicked, &tab, [&win] {
        guarded_step(win, "delete_selected_package", [&win] { delete_selected_package(win); });
    });
    QObject::connect(tab.btn_proc_package_settings, &QPushButton::clicked, &tab, [&win] {
        guarded_step(win, "edit_selected_package_settings", [&win] { edit_selected_package_settings(win); });
    });
}

// Runs once per tab, from setup_procurement_tab. The order matters: all widgets are created first,
// the signals are connected next, and the setup calls of the other parts come last because they
// receive a tab whose control pointers are already filled.
void build(KelvoranQt& win, ProcurementTab& tab)
{
    auto* outer = new QVBoxLayout(&tab);
    outer->setContentsMargins(8, 8, 8, 8);
    outer->setSpacing(6);

    tab.btn_proc_add_package = button(&tab, "Add package");
    tab.btn_proc_add_row = button(&tab, "Add row");
    tab.btn_proc_import_offer =
        pending_button(&tab, "Import returned Excel", "import_offer_for_selected_package");
    tab.btn_proc_export = pending_button(&tab, "Export comparison", "export_selected_comparison");
    tab.btn_proc_delete = button(&tab, "Delete package");
    tab.btn_proc_set_group = button(&tab, "Set group");
    tab.btn_proc_ungroup = button(&tab, "Ungroup");
    tab.lbl_proc_summary = new QLabel(&tab);
    // The rows of controls wrap: on a narrow window they take a second line instead of widening the
    // window past the screen, which would hide the buttons at the right.
    add_wrapped_row(outer, {tab.btn_proc_add_package, tab.btn_proc_add_row, tab.btn_proc_import_offer,
                            tab.btn_proc_export, tab.btn_proc_delete, tab.btn_proc_set_group,
                            tab.btn_proc_ungroup, tab.lbl_proc_summary});

    tab.procurement_main_splitter = new QSplitter(Qt::Horizontal, &tab);
    outer->addWidget(tab.procurement_main_splitter, 1);

    QVBoxLayout* packages_layout = nullptr;
    QGroupBox* packages = group_box(tab.procurement_main_splitter, "Bid packages", packages_layout);
    packages->setMinimumWidth(240);
    packages->resize(280, packages->height());
    packages->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
    tab.procurement_list = new QListWidget(packages);
    tab.procurement_list->setObjectName(QStringLiteral("procurementPackageList"));
    tab.procurement_list->setSpacing(6);
    tab.procurement_list->setStyleSheet(QString::fromLatin1(kListStyle));
    // A view does not take ownership of its delegate, so the list is given as the parent and
    // deletes it.
    tab.procurement_list->setItemDelegate(new PackageCardDelegate(tab.procurement_list));
    packages_layout->addWidget(tab.procurement_list, 1);
    tab.procurement_main_splitter->addWidget(packages);

    auto* detail = new QWidget(tab.procurement_main_splitter);
    auto* detail_layout = new QVBoxLayout(detail);
    detail_layout->setContentsMargins(0, 0, 0, 0);
    detail_layout->setSpacing(6);
    auto* top = new QHBoxLayout();
    tab.lbl_proc_package_title = new QLabel(QStringLiteral("No bid package selected"), detail);
    QFont title_font = tab.lbl_proc_package_title->font();
    title_font.setWeight(QFont::Bold);
    tab.lbl_proc_package_title->setFont(title_font);
    // A long package name is cut at the window's edge rather than widening the window.
    tab.lbl_proc_package_title->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    // With the Ignored policy the text no longer asks for any width, so this minimum is what keeps
    // part of the title visible beside the buttons.
    tab.lbl_proc_package_title->setMinimumWidth(120);
    top->addWidget(tab.lbl_proc_package_title, 1);
    tab.btn_proc_package_settings = button(detail, "Package settings...");
    tab.btn_proc_toggle_recipients =
        pending_button(detail, "Collapse recipients", "toggle_procurement_recipients");
    top->addWidget(tab.btn_proc_package_settings);
    top->addWidget(tab.btn_proc_toggle_recipients);
    detail_layout->addLayout(top);

    tab.procurement_detail_splitter = new QSplitter(Qt::Vertical, detail);
    detail_layout->addWidget(tab.procurement_detail_splitter, 1);

    QVBoxLayout* recipients_layout = nullptr;
    QGroupBox* recipients = group_box(tab.procurement_detail_splitter, "Recipients", recipients_layout);
    tab.lbl_proc_recipients_summary = new QLabel(recipients);
    tab.btn_proc_add_recipient = pending_button(recipients, "Add recipient", "add_manual_recipient");
    tab.btn_proc_delete_recipient =
        pending_button(recipients, "Delete recipient", "delete_selected_recipient");
    tab.btn_proc_send_reminders = pending_button(recipients, "Send reminders", "send_procurement_reminders");
    add_wrapped_row(recipients_layout, {tab.lbl_proc_recipients_summary, tab.btn_proc_add_recipient,
                                        tab.btn_proc_delete_recipient, tab.btn_proc_send_reminders});
    tab.procurement_recipients_table = new QTableWidget(recipients);
    tab.procurement_recipients_table->setAlternatingRowColors(true);
    tab.procurement_recipients_table->setSortingEnabled(false);
    recipients_layout->addWidget(tab.procurement_recipients_table, 1);
    tab.procurement_detail_splitter->addWidget(recipients);

    QVBoxLayout* comparison_layout = nullptr;
    QGroupBox* comparison = group_box(tab.procurement_detail_splitter, "Comparison", comparison_layout);
    tab.lbl_proc_comparison_summary = new QLabel(comparison);
    auto* budget_offer_label = new QLabel(QStringLiteral("Budget offer:"), comparison);
    tab.cbo_proc_budget_offer = new QComboBox(comparison);
    tab.cbo_proc_budget_offer->setMinimumWidth(180);
    // The combo box, and the spin box below, get by hand what pending_button does for buttons:
    // disabled, with the operation name as a property.
    tab.cbo_proc_budget_offer->setEnabled(false);
    tab.cbo_proc_budget_offer->setProperty(panels::PENDING_OPERATION_PROPERTY,
                                           QStringLiteral("_on_budget_offer_changed"));
    tab.btn_proc_apply_budget =
        pending_button(comparison, "Use prices in budget", "apply_selected_offer_to_budget");
    auto* highlight_label = new QLabel(QStringLiteral("Highlight diff:"), comparison);
    tab.spn_proc_outlier_percent = new QDoubleSpinBox(comparison);
    tab.spn_proc_outlier_percent->setRange(0.0, 10000.0);
    tab.spn_proc_outlier_percent->setDecimals(1);
    tab.spn_proc_outlier_percent->setSuffix(QStringLiteral(" %"));
    // Set while nothing is connected to the spin box yet, so the starting value triggers no
    // handler.
    tab.spn_proc_outlier_percent->setValue(50.0);
    tab.spn_proc_outlier_percent->setToolTip(
        QStringLiteral("Highlight offer values that exceed the lowest comparable value by this percent."));
    tab.spn_proc_outlier_percent->setEnabled(false);
    tab.spn_proc_outlier_percent->setProperty(panels::PENDING_OPERATION_PROPERTY,
                                              QStringLiteral("_on_comparison_outlier_percent_changed"));
    tab.btn_proc_select_comparison_offers =
        pending_button(comparison, "Select offers...", "select_procurement_comparison_offers");
    tab.btn_proc_export_comparison_inline =
        pending_button(comparison, "Export comparison", "export_selected_comparison");
    tab.btn_proc_toggle_comparison_stats =
        pending_button(comparison, "Hide comparison stats", "toggle_procurement_comparison_stats");
    add_wrapped_row(comparison_layout,
                    {tab.lbl_proc_comparison_summary, budget_offer_label, tab.cbo_proc_budget_offer,
                     tab.btn_proc_apply_budget, highlight_label, tab.spn_proc_outlier_percent,
                     tab.btn_proc_select_comparison_offers, tab.btn_proc_export_comparison_inline,
                     tab.btn_proc_toggle_comparison_stats});
    tab.procurement_table = new QTableWidget(comparison);
    tab.procurement_table->setAlternatingRowColors(false);
    tab.procurement_table->setSortingEnabled(false);
    // Makes the table emit customContextMenuRequested on a right click instead of handling the
    // event itself; the signal is not connected in this function.
    tab.procurement_table->setContextMenuPolicy(Qt::CustomContextMenu);
    comparison_layout->addWidget(tab.procurement_table, 1);
    tab.procurement_detail_splitter->addWidget(comparison);
    // The splitter treats these as proportions of the height it really gets: 170 to 650 gives the
    // recipients about a fifth, so 410 pixels split into roughly 85 and 325 unless a minimum size
    // interferes.
    tab.procurement_detail_splitter->setSizes({170, 650});

    tab.procurement_main_splitter->addWidget(detail);
    // The indices follow the order of the addWidget calls: 0 is the package list, 1 the detail.
    // When the window is resized the list keeps its width and the detail takes the difference.
    tab.procurement_main_splitter->setStretchFactor(0, 0);
    tab.procurement_main_splitter->setStretchFactor(1, 1);
    tab.procurement_main_splitter->setSizes({280, 900});
    QSplitter* splitter = tab.procurement_main_splitter;
    // During build the splitter has not been laid out, so its width means nothing yet. The zero
    // timer waits for the event loop, and with the splitter as context the call is dropped if the
    // splitter is destroyed first.
    QTimer::singleShot(0, splitter, [splitter] {
        const int width = splitter->width();
        // A width of 1180 gives 280 for the list and 900 for the detail. At 400 or less the sizes
        // set above are left alone, since the detail would fall to 120 pixels or fewer.
        if (width > 280 + 120)
            splitter->setSizes({280, std::max(120, width - 280)});
    });

    // Covers selection by the user and by _select_procurement_package_by_id. Rebuilds block this
    // signal and refresh the detail themselves.
    QObject::connect(tab.procurement_list, &QListWidget::currentRowChanged, &tab, [&win](int) {
        guarded_step(win, "refresh_procurement_detail", [&win] { refresh_procurement_detail(win); });
    });
    // Clicks on cards arrive here as well; _toggle_procurement_group ignores them. For a header
    // the handler rebuilds the list and so deletes the clicked item, which must not be touched
    // afterwards.
    QObject::connect(tab.procurement_list, &QListWidget::itemClicked, &tab, [&win](QListWidgetItem* item) {
        guarded_step(win, "_toggle_procurement_group",
                     [&win, item] { _toggle_procurement_group(win, item); });
    });
    QObject::connect(tab.btn_proc_set_group, &QPushButton::clicked, &tab, [&win] {
        guarded_step(win, "set_selected_package_group", [&win] { set_selected_package_group(win); });
    });
    QObject::connect(tab.btn_proc_ungroup, &QPushButton::clicked, &tab, [&win] {
        guarded_step(win, "clear_selected_package_group", [&win] { clear_selected_package_group(win); });
    });
    connect_package_edits(win, tab);
    setup_procurement_recipients(win, tab);
    setup_procurement_offer_import(win, tab);
    procurement_comparison::setup_comparison(win, tab);
    comparison_export::setup_comparison_export(win, tab);
}

} // namespace

// Null until setup_procurement_tab has created the tab, so callers check the result. Only direct
// children of the page are looked at, which is enough because the tab is created with the page as
// its parent.
ProcurementTab* procurement_tab(KelvoranQt& win)
{
    // The class has no meta-object of its own, so Qt's typed search would take any widget child:
    // the tab is told by its own type among the page's children.
    if (win.tab_procurement == nullptr)
        return nullptr;
    for (QObject* child : win.tab_procurement->children()) {
        if (auto* tab = dynamic_cast<ProcurementTab*>(child))
            return tab;
    }
    return nullptr;
}

// Can be called again without harm: when the tab already exists the page is returned and nothing
// is built or connected twice. Without a page it returns null.
QWidget* setup_procurement_tab(KelvoranQt& win)
{
    if (win.tab_procurement == nullptr)
        return nullptr;
    if (procurement_tab(win) != nullptr)
        return win.tab_procurement;
    auto* page_layout = new QVBoxLayout(win.tab_procurement);
    page_layout->setContentsMargins(0, 0, 0, 0);
    // The tab must be a child of the page before build and the first refresh, since
    // procurement_tab finds it only there.
    auto* tab = new ProcurementTab(win.tab_procurement);
    page_layout->addWidget(tab);
    build(win, *tab);
    refresh_procurement_view(win);
    return win.tab_procurement;
}

// The one place where list items are created and removed. Any pointer to a list item is invalid
// after this call, so callers keep ids or group names instead.
void refresh_procurement_view(KelvoranQt& win)
{
    ProcurementTab* tab = procurement_tab(win);
    if (tab == nullptr || tab->procurement_list == nullptr)
        return;
    QListWidget* list = tab->procurement_list;
    // Read before the list is cleared, because clearing deletes the items. When a header is
    // current, nothing is remembered and the first card is chosen below.
    QString remembered;
    if (QListWidgetItem* current = list->currentItem(); current && !is_group_header(current))
        remembered = current->data(PACKAGE_ID_ROLE).toString();
    {
        // Clearing the list and setting the row would each emit currentRowChanged and refresh the
        // detail from a half-built list. The inner scope ends the blocking before the single
        // refresh at the end.
        const QSignalBlocker blocker(list);
        list->clear();
        // One time for the whole pass, so that all cards are worked out against the same moment.
        const QDateTime now = QDateTime::currentDateTime();
        for (const PackageBucket& bucket : _grouped_entries(win.lists_section().procurement_packages)) {
            bool collapsed = false;
            // Packages without a group get no header and can therefore never be collapsed.
            if (!bucket.group.isEmpty()) {
                collapsed = _is_procurement_group_collapsed(win, bucket.group);
                list->addItem(make_group_header_item(bucket.group, static_cast<int>(bucket.packages.size()),
                                                     collapsed));
            }
            // The header has been added already and counts the hidden packages too: a collapsed
            // group of three gives one row with the count 3.
            if (collapsed)
                continue;
            // The bucket holds positions in procurement_packages, so that vector must not change
            // while the list is being filled.
            for (std::size_t index : bucket.packages) {
                const PackageCard card = package_card(win.lists_section().procurement_packages[index], now);
                auto* item = new QListWidgetItem(card.text);
                item->setSizeHint(QSize(0, 54));
                item->setBackground(QColor(card.colour));
                item->setForeground(QColor(QStringLiteral("#ffffff")));
                item->setToolTip(card.tool_tip);
                item->setData(PACKAGE_ID_ROLE, card.id);
                list->addItem(item);
            }
        }
        if (list->count() > 0) {
            // Stays -1 when the remembered card has no row, for instance because its group was
            // just collapsed. With the rows header, header, card, the fallback then selects row 2.
            // An empty remembered id skips the search, so it cannot match a card whose id is
            // empty.
            int row = -1;
            for (int i = 0; i < list->count() && !remembered.isEmpty(); ++i)
                if (!is_group_header(list->item(i)) &&
                    list->item(i)->data(PACKAGE_ID_ROLE).toString() == remembered)
                    row = i;
            if (row >= 0)
                list->setCurrentRow(row);
            else
                _select_first_non_group_row(list);
        }
    }
    // Needed even when the same package stays selected: the signal was blocked, and the package's
    // contents may have changed.
    refresh_procurement_detail(win);
}

// With no package selected the null pointer is passed on to the recipients, the comparison and the
// export buttons, so they are updated for that case too and not left showing the previous package.
void refresh_procurement_detail(KelvoranQt& win)
{
    ProcurementTab* tab = procurement_tab(win);
    if (tab == nullptr)
        return;
    Json* package = _selected_package(win);
    set_display_text(tab->lbl_proc_package_title,
                     package ? package_display_name(*package) : QStringLiteral("No bid package selected"));
    refresh_procurement_recipients(win, package);
    procurement_comparison::refresh_comparison(win, *tab, package);
    comparison_export::sync_export_buttons(*tab, package);
}

// Gives nothing when there is no tab, no current row, a header as the current row, or a card whose
// package is no longer stored. Apart from the missing tab, it relies on build having created the
// list.
std::optional<std::size_t> _selected_package_index(KelvoranQt& win)
{
    ProcurementTab* tab = procurement_tab(win);
    if (tab == nullptr)
        return std::nullopt;
    QListWidgetItem* current = tab->procurement_list->currentItem();
    if (current == nullptr || is_group_header(current))
        return std::nullopt;
    // The row cannot serve as the index: with one header above it, the first package sits in row 1
    // but has index 0 in a vector holding just that group.
    const QString id = current->data(PACKAGE_ID_ROLE).toString();
    for (std::size_t i = 0; i < win.lists_section().procurement_packages.size(); ++i)
        if (win.lists_section().procurement_packages[i].is_object() &&
            package_id_text(win.lists_section().procurement_packages[i]) == id)
            return i;
    return std::nullopt;
}

// The pointer leads into the vector itself, so edits through it change the stored package. It goes
// stale once packages are added or removed; code that runs a dialog in between keeps the id and
// searches again.
Json* _selected_package(KelvoranQt& win)
{
    const auto index = _selected_package_index(win);
    return index ? &win.lists_section().procurement_packages[*index] : nullptr;
}

// Does nothing when no card has the id, as for a package in a collapsed group; the current row
// then stays. The list's signals are not blocked here, so a change of row also refreshes the
// detail.
void _select_procurement_package_by_id(KelvoranQt& win, const QString& package_id)
{
    ProcurementTab* tab = procurement_tab(win);
    if (tab == nullptr || package_id.isEmpty())
        return;
    for (int row = 0; row < tab->procurement_list->count(); ++row) {
        // Headers carry no package id and read as empty, and an empty id was turned away above, so
        // a header can never match.
        if (tab->procurement_list->item(row)->data(PACKAGE_ID_ROLE).toString() == package_id) {
            tab->procurement_list->setCurrentRow(row);
            return;
        }
    }
}

// Trims the name because _toggle_procurement_group stores trimmed names; both sides must do the
// same or a group would not be recognised as collapsed. Without a tab every group counts as
// expanded.
bool _is_procurement_group_collapsed(KelvoranQt& win, const QString& group)
{
    ProcurementTab* tab = procurement_tab(win);
    return tab != nullptr && tab->collapsed_groups.contains(group.trimmed());
}

void _toggle_procurement_group(KelvoranQt& win, QListWidgetItem* item)
{
    ProcurementTab* tab = procurement_tab(win);
    if (tab == nullptr || !is_group_header(item))
        return;
    // Copied out of the item now, because the refresh at the end deletes it.
    const QString group = item->data(GROUP_NAME_ROLE).toString().trimmed();
    if (group.isEmpty())
        return;
    // Removing reports whether the name was in the set, so one test does the toggle: a collapsed
    // group is taken out and expands, any other is put in and collapses.
    if (!tab->collapsed_groups.remove(group))
        tab->collapsed_groups.insert(group);
    refresh_procurement_view(win);
}

void set_selected_package_group(KelvoranQt& win)
{
    Json* package = _selected_package(win);
    if (package == nullptr)
        return;
    // Kept as a copy, since the package pointer is not relied on once the dialog has run.
    const QString id = package_id_text(*package);
    const QStringList groups = _known_groups(win.lists_section().procurement_packages);
    const QString current = package->contains("group") ? _clean_text((*package)["group"]) : QString();
    QInputDialog dialog(&win);
    dialog.setWindowTitle(QStringLiteral("Procurement group"));
    dialog.setLabelText(QStringLiteral("Group:"));
    dialog.setComboBoxItems(groups);
    dialog.setComboBoxEditable(true);
    // Offers the package's own group if it is among the known ones, otherwise the first known
    // group, and an empty text when there are none. With the groups A and B, a package without a
    // group starts at A.
    dialog.setTextValue(groups.contains(current) ? current : groups.value(0));
    if (win.prompts.run_dialog(dialog) != QDialog::Accepted)
        return;
    // The box is editable, so this may be a new name. Text that is empty after cleaning changes
    // nothing, just like cancelling; taking a package out of its group is left to
    // clear_selected_package_group.
    const QString chosen = _clean_text(dialog.textValue());
    if (chosen.isEmpty())
        return;
    // The dialog ran modally: find the package again by its id.
    set_package_group(win, id, chosen);
}

void clear_selected_package_group(KelvoranQt& win)
{
    Json* package = _selected_package(win);
    if (package == nullptr)
        return;
    // The empty name stands for no group, so the card moves to the ones listed without a header.
    set_package_group(win, package_id_text(*package), QString());
}

std::optional<QString> create_bid_package_from_email(KelvoranQt& win, const QString& subject,
                                                     const QStringList& recipients,
                                                     const std::vector<ContactEntry>& contacts,
                                                     const std::vector<Json>& selected_entries)
{
    auto package =
        make_bid_package(subject, recipients, contacts, selected_entries, &win,
                         win.lists_section().procurement_packages.size(), QDateTime::currentDateTime());
    // Nothing has been stored at this point, so a request that yields no package leaves the list
    // and the project as they were.
    if (!package)
        return std::nullopt;
    // Must be read before the next line moves the package away.
    const QString id = package_id_text(*package);
    // Growing the vector can move its elements, so a pointer obtained earlier from
    // _selected_package may no longer be valid after this.
    win.lists_section().procurement_packages.push_back(std::move(*package));
    // The refresh keeps the earlier selection and does not switch to the new package; the returned
    // id lets the caller select it.
    refresh_procurement_view(win);
    request_autosave(win);
    return id;
}

} // namespace procurement_controller
} // namespace kelvoran::ui
