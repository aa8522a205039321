/*
 * Builds the quote tab and keeps its widgets and the quote's JSON state (settings, rows, logo) in
 * step. Data flows two ways: refresh_quote_ui and refresh_table write the state into the widgets,
 * while widget signals carry edits back through sync_settings_from_ui and on_cell_changed. Signal
 * blockers and the tab's drawing flag keep the first direction from setting off the second.
 * Actions change the JSON first, then redraw what shows it, and call changed last so that the
 * autosave sees the finished state. New rows come from the budget or from combined phase budgets,
 * while pricing and row matching are left to the quote helpers.
 */
#include "kelvoran/ui/quotes/quote_tab.h"
#include "kelvoran/ui/quotes/quote_columns_dialog.h"
#include "kelvoran/ui/quotes/quote_designer.h"
#include "kelvoran/ui/quotes/quote_export.h"
#include "kelvoran/ui/quotes/quote_print.h"

#include "kelvoran/base/config.h"
#include "kelvoran/base/rounding.h"
#include "kelvoran/base/text_format.h"
#include "kelvoran/base/unreadable_file.h"
#include "kelvoran/budget/budget_row.h"
#include "kelvoran/phases/phase_outline.h"
#include "kelvoran/project/budget_section.h"
#include "kelvoran/project/pdf_section.h"
#include "kelvoran/project/phase_section.h"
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

QuoteTab::QuoteTab(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("quote_tab_content"));
}

namespace quote_controller {

namespace {

// The order is that of QUOTE_COLUMNS, which supplies the header labels and the column count.
// Several places also rely on neighbours: QtyCol up to TotalCol is blanked for headings, and
// MatUnitCol to LaborPctCol are the four price and percent columns checked as figures. A new
// column has to fit those ranges.
enum Column {
    UseCol,
    GroupCol,
    CodeCol,
    DescriptionCol,
    QtyCol,
    UnitCol,
    MatUnitCol,
    MatPctCol,
    LaborUnitCol,
    LaborPctCol,
    QuoteUnitCol,
    TotalCol,
};

// One colour button: the caption it shows, the settings key it reads and writes, and the colour
// handed to the lookup as its fallback.
struct ColorKey
{
    const char* caption;
    const char* key;
    const char* fallback;
};
// The position here is the button's number. With five entries, numbers 0 to 4 mean these colours
// and 5 to 8 mean group levels 1 to 4. The offset is taken from the array size, so an added entry
// shifts the group numbers along with it.
constexpr ColorKey kColors[] = {
    {"Header", "header_bg", "#2b2f38"}, {"Header text", "header_text", "#ffffff"},
    {"Rows", "body_bg", "#ffffff"},     {"Totals", "total_bg", "#e5e7eb"},
    {"Text", "body_text", "#111827"},
};

// Returns a live reference, so writing through it changes the quote itself. refresh_quote_ui takes
// a copy instead, to read from one fixed set of values.
Json& settings_of(KelvoranQt& win)
{
    return state_of(win)["settings"];
}

// The index in this array is the table's row number. refresh_table, on_cell_changed and
// move_selected depend on that, so the array must not be reordered without redrawing the table.
Json& rows_of(KelvoranQt& win)
{
    return state_of(win)["rows"];
}

// A stored whole number, the default for a text that is none; a stored number loses its fraction.
int whole_setting(const Json& settings, std::string_view key, int fallback)
{
    const Json value = setting(settings, key);
    if (value.is_number()) {
        const double number = value.get<double>();
        // The finite and size checks come before the cast, because converting a double that does
        // not fit an int is undefined. 12.9 gives 12, -3.7 gives -3, and 2e9 gives the fallback.
        return std::isfinite(number) && std::abs(number) < 1e9 ? static_cast<int>(std::trunc(number))
                                                               : fallback;
    }
    if (value.is_string()) {
        bool ok = false;
        // toInt accepts the text only as a whole: " 14 " gives 14 after trimming, while "14.5"
        // clears ok and gives the fallback.
        const int number = from_utf8(value.get_ref<const std::string&>()).trimmed().toInt(&ok);
        return ok ? number : fallback;
    }
    // Null, true or false, arrays and objects end here.
    return fallback;
}

// The object name lets the field be found by name. The tab is given as parent, so Qt's ownership
// takes care of deleting it.
QLineEdit* line(QuoteTab* tab, const char* name)
{
    auto* edit = new QLineEdit(tab);
    edit->setObjectName(QString::fromLatin1(name));
    return edit;
}

QPlainTextEdit* note(QuoteTab* tab, const char* name)
{
    auto* edit = new QPlainTextEdit(tab);
    edit->setObjectName(QString::fromLatin1(name));
    // The low fixed height leaves the vertical room to the table, the one widget the tab's layout
    // adds with a stretch factor.
    edit->setFixedHeight(38);
    return edit;
}

// The colour as a swatch beside the caption: a button filled with a light colour would lose its
// light caption, so the caption stays in the window's own colours.
void paint_button(QPushButton* button, const QString& caption, const QString& color)
{
    button->setText(caption + QLatin1Char(' ') + color);
    QPixmap swatch(14, 14);
    swatch.fill(QColor(color));
    QPainter painter(&swatch);
    const QColor c(color);
    // The frame contrasts with the fill so that the swatch stays visible on either kind of window.
    // #2b2f38 has lightness 49 and gets a white frame; #e5e7eb has 232 and gets a dark one.
    painter.setPen(c.lightness() < 130 ? QColor(QStringLiteral("#ffffff"))
                                       : QColor(QStringLiteral("#111827")));
    // With a one pixel pen, drawRect covers one pixel more than the given width and height. 13
    // therefore outlines the 14 pixel swatch exactly, and 14 would push the right and bottom edges
    // out of it.
    painter.drawRect(0, 0, 13, 13);
    // Painting has to end before the pixmap is handed to the icon.
    painter.end();
    button->setIcon(QIcon(swatch));
    button->setToolTip(color);
}

// Colours per level are stored in an object keyed by the level as text, "1" to "4". A missing or
// malformed object and a missing entry both lead to the level's default, and the same default is
// the fallback when a stored entry is normalised.
QString level_color(const Json& settings, int level)
{
    const Json* levels = settings.is_object() ? find_member(settings, "heading_bg_levels") : nullptr;
    const QString fallback = default_heading_bg(level);
    if (levels == nullptr || !levels->is_object())
        return fallback;
    const Json* entry = find_member(*levels, std::to_string(level));
    return entry ? _normalize_color(*entry, fallback) : fallback;
}

void refresh_color_buttons(QuoteTab* tab, const Json& settings)
{
    // setup_quote_tab adds the buttons in the order of kColors, so one index serves both. Buttons
    // added in another order would show and edit different keys.
    for (std::size_t i = 0; i < tab->color_buttons.size(); ++i)
        paint_button(tab->color_buttons[i], QString::fromLatin1(kColors[i].caption),
                     _settings_color(settings, kColors[i].key, QString::fromLatin1(kColors[i].fallback)));
    for (std::size_t i = 0; i < tab->group_buttons.size(); ++i) {
        // The list starts at 0 and the levels at 1: group_buttons[0] is level 1.
        const int level = static_cast<int>(i) + 1;
        paint_button(tab->group_buttons[i], QStringLiteral("Group %1").arg(level),
                     level_color(settings, level));
    }
}

// A logo counts as selected when the stored value is an object; null or another kind of value
// reads as not selected.
void refresh_logo_label(QuoteTab* tab, const Json& state)
{
    const Json& logo = member(state, "logo");
    const QString name = logo.is_object() ? json_string(logo, "name") : QString();
    set_display_text(tab->quote_logo_label, logo.is_object() ? QStringLiteral("Logo: %1").arg(name)
                                                             : QStringLiteral("Logo: not selected"));
}

// A percent shown for a markup: its own value, the common markup when it has none.
double markup_of(const Json& row, const char* key)
{
    // The common value is read first because it is both the answer for a row without the key and
    // the fallback while converting the key's value. With markup_pct 15, a row that holds
    // labor_markup_pct 0 shows 0, and a row without that key shows 15.
    const double common = _as_float(member(row, "markup_pct"));
    return find_member(row, key) ? _as_float(member(row, key), common) : common;
}

// Replaces the whole row list in one go. The state is set before the redraw because refresh_table
// reads its rows from there, not from an argument. Callers carry over settings from the old rows
// beforehand, since those are gone after the first line.
void store_rows(KelvoranQt& win, Json rows)
{
    rows_of(win) = std::move(rows);
    refresh_table(win);
    changed(win);
}

// Reads the budget as the text on screen, for the case where no stored rows are at hand. A cell
// without an item becomes an empty text rather than being skipped, so later cells keep their
// position in the row. At most the first ten columns are taken, and a null table gives no rows.
std::vector<BudgetRow> table_rows(const QTableWidget* table)
{
    std::vector<BudgetRow> rows;
    if (table == nullptr)
        return rows;
    const int columns = std::min(table->columnCount(), 10);
    for (int r = 0; r < table->rowCount(); ++r) {
        BudgetRow row;
        for (int c = 0; c < columns; ++c) {
            const QTableWidgetItem* item = table->item(r, c);
            row.emplace_back(item ? item->text() : QString());
        }
        rows.push_back(std::move(row));
    }
    return rows;
}

} // namespace

// Reads and edits in this code reach the quote through this reference into the project's lists
// section, so a change made through it needs no separate step to store it back.
Json& state_of(KelvoranQt& win)
{
    return _state(win.lists_section().quote_state);
}

// Every change of the quote reaches the project file: the project is marked changed and the
// autosave asked for. Quotes have no undo step.
void changed(KelvoranQt& win)
{
    guarded_step(win, "quote autosave", [&win] { win.autosave_project(); });
}

// Looks the tab up on every call instead of keeping a pointer. The result is null while the page
// does not exist or setup_quote_tab has not run, and callers have to check for that. The empty
// name matches a QuoteTab whatever it is called, but only directly below the page.
QuoteTab* quote_tab(KelvoranQt& win)
{
    return win.tab_quote ? win.tab_quote->findChild<QuoteTab*>(QString(), Qt::FindDirectChildrenOnly)
                         : nullptr;
}

// Can be called again without harm to the page: once a tab is found, it returns at once. Widgets
// are created first, then connected, and filled at the very end, when every pointer that the
// refresh functions use has been set.
void setup_quote_tab(KelvoranQt& win)
{
    if (win.tab_quote == nullptr || quote_tab(win) != nullptr)
        return;
    auto* page_layout = new QVBoxLayout(win.tab_quote);
    page_layout->setContentsMargins(0, 0, 0, 0);
    auto* tab = new QuoteTab(win.tab_quote);
    page_layout->addWidget(tab);
    auto* layout = new QVBoxLayout(tab);
    layout->setContentsMargins(8, 8, 8, 8);

    // The buttons.
    QList<QWidget*> buttons;
    // The object name is built from the caption, so "Move up" becomes "quote_btn_Move up" and a
    // new caption also changes the name the button is found by. A button without an action is left
    // disabled. The button is also the context of its connection, which therefore ends with it.
    const auto button = [&](const char* text, std::function<void()> action) {
        auto* b = new QPushButton(QString::fromUtf8(text), tab);
        b->setObjectName(QStringLiteral("quote_btn_") + QString::fromUtf8(text));
        buttons << b;
        if (action)
            QObject::connect(b, &QPushButton::clicked, b, [action = std::move(action)] { action(); });
        else
            b->setEnabled(false); // Comes with the printed and exported quote.
        return b;
    };
    // Handlers run long after this function has returned, so they hold a copy of this pointer. The
    // window has to outlive the tab.
    KelvoranQt* w = &win;
    button("Create from Budget", [w] { create_from_budget(*w); });
    button("Create from Phases", [w] { create_from_phase_budgets(*w); });
    button("Refresh prices", [w] { refresh_prices_from_budget(*w); });
    button("Use all", [w] { set_all_included(*w, true); });
    button("Use none", [w] { set_all_included(*w, false); });
    button("Group %", [w] { apply_group_markup(*w); });
    // The direction is added to the row number, so -1 goes towards the top and 1 towards the
    // bottom.
    button("Move up", [w] { move_selected(*w, -1); });
    button("Move down", [w] { move_selected(*w, 1); });
    button("Logo...", [w] { choose_logo(*w); });
    button("Columns...", [w] { choose_offer_columns(*w); });
    button("Designer", [w] { open_quote_designer(*w); });
    button("Save template", [w] { save_quote_template(*w); });
    button("Use template", [w] { use_quote_template(*w); });
    button("Save quote", [w] { save_project_quote(*w); });
    button("Saved quotes", [w] { manage_project_quotes(*w); });
    button("Preview", [w] { preview_quote(*w); });
    button("Export Excel", [w] { export_excel(*w); });
    // The row wraps on a narrow screen rather than widen the window past it or hide its last
    // buttons behind a sideways scroll.
    QWidget* button_row = add_wrapped_row(layout, buttons);
    button_row->setObjectName(QStringLiteral("quote_button_row"));

    // The settings grid.
    auto* grid = new QGridLayout;
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setHorizontalSpacing(8);
    grid->setVerticalSpacing(4);
    // The grid alternates label and field columns. The fields at 1, 3, 5 and 7 share the spare
    // width and the labels keep their natural size.
    for (int c : {1, 3, 5, 7})
        grid->setColumnStretch(c, 1);
    // The column given is the label's; the field goes one to the right. place(1, 4, ...) puts the
    // label in column 4 and the field in column 5.
    const auto place = [&](int row, int column, const char* label, QWidget* field) {
        grid->addWidget(new QLabel(QString::fromUtf8(label), tab), row, column);
        grid->addWidget(field, row, column + 1);
    };
    tab->quote_title = line(tab, "quote_title");
    tab->quote_client = line(tab, "quote_client");
    tab->quote_offer_no = line(tab, "quote_offer_no");
    tab->quote_date = line(tab, "quote_date");
    place(0, 0, "Title:", tab->quote_title);
    place(0, 2, "Client:", tab->quote_client);
    place(0, 4, "Offer no:", tab->quote_offer_no);
    place(0, 6, "Date:", tab->quote_date);
    tab->quote_pdf_layout = new QComboBox(tab);
    tab->quote_pdf_layout->setObjectName(QStringLiteral("quote_pdf_layout"));
    // The second argument is the value that is stored in the settings and searched for on refresh.
    // The first is display text and can change without affecting saved quotes.
    tab->quote_pdf_layout->addItem(QStringLiteral("Text rows"), QStringLiteral("text"));
    tab->quote_pdf_layout->addItem(QStringLiteral("Budget table"), QStringLiteral("table"));
    tab->quote_font_family = new QFontComboBox(tab);
    tab->quote_font_family->setObjectName(QStringLiteral("quote_font_family"));
    // Without this policy the box would size itself to its entries, and one long font name could
    // widen the whole grid.
    tab->quote_font_family->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    tab->quote_font_family->setMinimumContentsLength(8);
    tab->quote_table_font_size = new QSpinBox(tab);
    tab->quote_table_font_size->setObjectName(QStringLiteral("quote_table_font_size"));
    // The box also clamps values loaded from the settings. A stored 30 is shown as 18, and the
    // next sync writes 18 back.
    tab->quote_table_font_size->setRange(8, 18);
    tab->quote_title_font_size = new QSpinBox(tab);
    tab->quote_title_font_size->setObjectName(QStringLiteral("quote_title_font_size"));
    tab->quote_title_font_size->setRange(16, 40);
    place(1, 0, "PDF layout:", tab->quote_pdf_layout);
    place(1, 2, "Font:", tab->quote_font_family);
    place(1, 4, "Text size:", tab->quote_table_font_size);
    place(1, 6, "Title size:", tab->quote_title_font_size);
    // Two decimals: rates such as 25.5 % are entered and a stored 20.5 stays 20.5.
    tab->quote_vat_percent = new QDoubleSpinBox(tab);
    tab->quote_vat_percent->setObjectName(QStringLiteral("quote_vat_percent"));
    // Qt's default range ends at 99.99, so a rate of 100 needs the range to be set.
    tab->quote_vat_percent->setRange(0.0, 100.0);
    tab->quote_vat_percent->setDecimals(2);
    tab->quote_vat_percent->setSuffix(QStringLiteral("%"));
    tab->quote_subtotal_label = line(tab, "quote_subtotal_label");
    tab->quote_vat_label = line(tab, "quote_vat_label");
    tab->quote_total_with_vat_label = line(tab, "quote_total_with_vat_label");
    place(2, 0, "VAT %:", tab->quote_vat_percent);
    place(2, 2, "Subtotal:", tab->quote_subtotal_label);
    place(2, 4, "VAT label:", tab->quote_vat_label);
    place(2, 6, "Total label:", tab->quote_total_with_vat_label);

    grid->addWidget(new QLabel(QStringLiteral("Pages:"), tab), 3, 0);
    tab->quote_show_page_numbers = new QCheckBox(QStringLiteral("Show page numbers"), tab);
    tab->quote_show_page_numbers->setObjectName(QStringLiteral("quote_show_page_numbers"));
    tab->quote_page_numbers_from = new QSpinBox(tab);
    tab->quote_page_numbers_from->setObjectName(QStringLiteral("quote_page_numbers_from"));
    tab->quote_page_numbers_from->setRange(1, 999);
    tab->quote_page_number_label = line(tab, "quote_page_number_label");
    tab->quote_logo_label = new QLabel(tab);
    tab->quote_logo_label->setObjectName(QStringLiteral("quote_logo_label"));
    // The rows of the grid that hold several controls wrap them, so that the grid is never wider
    // than a narrow screen.
    tab->quote_page_number_label->setMinimumWidth(120);
    // Starts in column 1 and spans the seven columns that remain beside the label.
    grid->addWidget(
        add_wrapped_row(nullptr, {tab->quote_show_page_numbers, new QLabel(QStringLiteral("From page:"), tab),
                                  tab->quote_page_numbers_from, new QLabel(QStringLiteral("Text:"), tab),
                                  tab->quote_page_number_label, tab->quote_logo_label}),
        3, 1, 1, 7);

    grid->addWidget(new QLabel(QStringLiteral("Colors:"), tab), 4, 0);
    QList<QWidget*> colors;
    for (std::size_t i = 0; i < std::size(kColors); ++i) {
        auto* b = new QPushButton(tab);
        b->setObjectName(QStringLiteral("quote_color_") + QString::fromLatin1(kColors[i].key));
        colors << b;
        tab->color_buttons.push_back(b);
        // The handler captures this number by value; it is the index into kColors that
        // choose_brand_color expects.
        const int index = static_cast<int>(i);
        QObject::connect(b, &QPushButton::clicked, b, [w, index] { choose_brand_color(*w, index); });
    }
    // Three columns for these buttons leave column 4 for the next label and 5 to 7 for the group
    // colours.
    grid->addWidget(add_wrapped_row(nullptr, colors), 4, 1, 1, 3);
    grid->addWidget(new QLabel(QStringLiteral("Group colors:"), tab), 4, 4);
    QList<QWidget*> group_colors;
    // Four levels, matching the upper bound that choose_brand_color accepts; the two have to
    // change together.
    for (int level = 1; level <= 4; ++level) {
        auto* b = new QPushButton(tab);
        b->setObjectName(QStringLiteral("quote_heading_bg_%1").arg(level));
        group_colors << b;
        tab->group_buttons.push_back(b);
        // Group buttons are numbered on from the plain colours: with five of those, level 1
        // becomes 5 and level 4 becomes 8. choose_brand_color reverses the sum.
        const int index = static_cast<int>(std::size(kColors)) + level - 1;
        QObject::connect(b, &QPushButton::clicked, b, [w, index] { choose_brand_color(*w, index); });
    }
    grid->addWidget(add_wrapped_row(nullptr, group_colors), 4, 5, 1, 3);

    tab->quote_header_text = note(tab, "quote_header_text");
    tab->quote_footer_text = note(tab, "quote_footer_text");
    tab->quote_notes = note(tab, "quote_notes");
    place(5, 0, "Header:", tab->quote_header_text);
    place(5, 2, "Footer:", tab->quote_footer_text);
    // Placed by hand because the notes field spans three columns, while place gives a field one.
    grid->addWidget(new QLabel(QStringLiteral("Notes:"), tab), 5, 4);
    grid->addWidget(tab->quote_notes, 5, 5, 1, 3);
    layout->addLayout(grid);

    // The table.
    tab->quote_table = new QTableWidget(0, static_cast<int>(QUOTE_COLUMNS.size()), tab);
    tab->quote_table->setObjectName(QStringLiteral("quote_table"));
    tab->quote_table->setHorizontalHeaderLabels(QUOTE_COLUMNS);
    tab->quote_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    // Every kind of trigger may open an editor, but the item flags set in refresh_table decide
    // which cells accept one.
    tab->quote_table->setEditTriggers(QAbstractItemView::AllEditTriggers);
    tab->quote_table->setWordWrap(true);
    QHeaderView* header = tab->quote_table->horizontalHeader();
    header->setSectionResizeMode(QHeaderView::Interactive);
    // The description takes the width that is left over, while the other columns can be dragged by
    // the user.
    header->setSectionResizeMode(DescriptionCol, QHeaderView::Stretch);
    tab->quote_table->setColumnWidth(UseCol, 54);
    tab->quote_table->setColumnWidth(DescriptionCol, 360);
    for (int c = MatUnitCol; c <= TotalCol; ++c)
        tab->quote_table->setColumnWidth(c, 82);
    // The group stays a real column, filled on each redraw, so that Column and QUOTE_COLUMNS keep
    // their numbering. apply_group_markup reads the group from the row data, not from this cell.
    tab->quote_table->setColumnHidden(GroupCol, true);
    layout->addWidget(tab->quote_table, 1);
    tab->quote_summary_label = new QLabel(tab);
    tab->quote_summary_label->setObjectName(QStringLiteral("quote_summary_label"));
    layout->addWidget(tab->quote_summary_label);

    // Connections.
    QObject::connect(tab->quote_table, &QTableWidget::cellChanged, tab,
                     [w](int row, int column) { on_cell_changed(*w, row, column); });
    // One handler serves all the settings widgets and stores the full set whichever of them
    // changed. The drawing check matters while refresh_quote_ui is at work: a sync halfway through
    // would write widgets that still hold old values over the settings not yet shown.
    const auto sync = [w] {
        QuoteTab* t = quote_tab(*w);
        if (t != nullptr && !t->drawing)
            sync_settings_from_ui(*w);
    };
    for (QLineEdit* edit : {tab->quote_title, tab->quote_client, tab->quote_offer_no, tab->quote_date,
                            tab->quote_subtotal_label, tab->quote_vat_label, tab->quote_total_with_vat_label,
                            tab->quote_page_number_label})
        QObject::connect(edit, &QLineEdit::textChanged, tab, sync);
    for (QPlainTextEdit* edit : {tab->quote_header_text, tab->quote_footer_text, tab->quote_notes})
        QObject::connect(edit, &QPlainTextEdit::textChanged, tab, sync);
    QObject::connect(tab->quote_pdf_layout, &QComboBox::currentIndexChanged, tab, sync);
    QObject::connect(tab->quote_font_family, &QFontComboBox::currentFontChanged, tab, sync);
    for (QSpinBox* spin :
         {tab->quote_table_font_size, tab->quote_title_font_size, tab->quote_page_numbers_from})
        QObject::connect(spin, &QSpinBox::valueChanged, tab, sync);
    QObject::connect(tab->quote_vat_percent, &QDoubleSpinBox::valueChanged, tab, sync);
    QObject::connect(tab->quote_show_page_numbers, &QCheckBox::toggled, tab, sync);
    // Comes after the connections, yet does not mark the project as changed, because the refresh
    // blocks the signals of the widgets it fills.
    refresh_quote_ui(win);
}

// Here the widgets win over the stored settings. Code that replaces the settings has to call
// refresh_quote_ui before this runs, or the old widget contents overwrite the new values. Colours
// and the logo have no input field among these and are left as stored. The project is marked
// changed even if no value differs.
void sync_settings_from_ui(KelvoranQt& win)
{
    QuoteTab* tab = quote_tab(win);
    if (tab == nullptr)
        return;
    Json& s = settings_of(win);
    s["title"] = to_json(tab->quote_title->text());
    s["client"] = to_json(tab->quote_client->text());
    s["offer_no"] = to_json(tab->quote_offer_no->text());
    s["date"] = to_json(tab->quote_date->text());
    s["header_note"] = to_json(tab->quote_header_text->toPlainText());
    s["footer_note"] = to_json(tab->quote_footer_text->toPlainText());
    s["notes"] = to_json(tab->quote_notes->toPlainText());
    const QString layout_value = tab->quote_pdf_layout->currentData().toString();
    // With no entry selected the data is empty, and "text" is stored so that the setting names a
    // layout.
    s["pdf_layout"] = to_json(layout_value.isEmpty() ? QStringLiteral("text") : layout_value);
    s["font_family"] = to_json(tab->quote_font_family->currentFont().family());
    s["table_font_size"] = tab->quote_table_font_size->value();
    s["title_font_size"] = tab->quote_title_font_size->value();
    s["vat_percent"] = tab->quote_vat_percent->value();
    s["subtotal_label"] = to_json(tab->quote_subtotal_label->text());
    s["vat_label"] = to_json(tab->quote_vat_label->text());
    s["total_with_vat_label"] = to_json(tab->quote_total_with_vat_label->text());
    s["show_page_numbers"] = tab->quote_show_page_numbers->isChecked();
    s["page_numbers_from"] = tab->quote_page_numbers_from->value();
    s["page_number_label"] = to_json(tab->quote_page_number_label->text());
    changed(win);
}

// More than a getter: it first stores what the widgets show and so also asks for an autosave. Use
// settings_of to read without that effect. Without a tab, the stored settings come back unchanged.
Json& _settings(KelvoranQt& win)
{
    sync_settings_from_ui(win);
    return settings_of(win);
}

// Returns copies in table order, so the caller can alter them without touching the quote. Headings
// pass the same test as items.
Json _included_rows(KelvoranQt& win)
{
    Json out = Json::array();
    for (const Json& row : rows_of(win)) {
        if (is_included(row))
            out.push_back(row);
    }
    return out;
}

void refresh_quote_ui(KelvoranQt& win)
{
    QuoteTab* tab = quote_tab(win);
    if (tab == nullptr)
        return;
    const Json settings = settings_of(win);
    // The flag backs up the signal blockers below. It is a plain bool and not a counter, so nested
    // fills cannot share it.
    tab->drawing = true;
    const auto set_line = [&](QLineEdit* edit, std::string_view key) {
        // The blocker lasts until the lambda returns and so covers this one widget, whose earlier
        // blocking state is then restored.
        const QSignalBlocker blocker(edit);
        edit->setText(text_setting(settings, key));
    };
    set_line(tab->quote_title, "title");
    set_line(tab->quote_client, "client");
    set_line(tab->quote_offer_no, "offer_no");
    set_line(tab->quote_date, "date");
    set_line(tab->quote_subtotal_label, "subtotal_label");
    set_line(tab->quote_vat_label, "vat_label");
    set_line(tab->quote_total_with_vat_label, "total_with_vat_label");
    set_line(tab->quote_page_number_label, "page_number_label");
    const auto set_note = [&](QPlainTextEdit* edit, std::string_view key) {
        const QSignalBlocker blocker(edit);
        edit->setPlainText(text_setting(settings, key));
    };
    set_note(tab->quote_header_text, "header_note");
    set_note(tab->quote_footer_text, "footer_note");
    set_note(tab->quote_notes, "notes");
    {
        const QSignalBlocker blocker(tab->quote_pdf_layout);
        // findData gives -1 for a layout that is not on the list, and the first entry, "Text
        // rows", is shown instead.
        const int at = tab->quote_pdf_layout->findData(text_setting(settings, "pdf_layout"));
        tab->quote_pdf_layout->setCurrentIndex(at >= 0 ? at : 0);
    }
    {
        const QSignalBlocker blocker(tab->quote_font_family);
        QString family = text_setting(settings, "font_family");
        // A blank family is replaced here because a QFont with an empty name would leave the
        // choice of font to Qt.
        if (family.trimmed().isEmpty())
            family = QStringLiteral("Arial");
        tab->quote_font_family->setCurrentFont(QFont(family));
    }
    const auto set_whole = [&](QSpinBox* spin, std::string_view key, int fallback) {
        const QSignalBlocker blocker(spin);
        spin->setValue(whole_setting(settings, key, fallback));
    };
    // The last argument is what shows when the setting cannot be read as a whole number; with an
    // unreadable text as table_font_size, the box shows 13.
    set_whole(tab->quote_table_font_size, "table_font_size", 13);
    set_whole(tab->quote_title_font_size, "title_font_size", 24);
    set_whole(tab->quote_page_numbers_from, "page_numbers_from", 1);
    {
        const QSignalBlocker blocker(tab->quote_vat_percent);
        tab->quote_vat_percent->setValue(_as_float(setting(settings, "vat_percent"), 24.0));
    }
    {
        const QSignalBlocker blocker(tab->quote_show_page_numbers);
        tab->quote_show_page_numbers->setChecked(truthy(setting(settings, "show_page_numbers")));
    }
    // Cleared before refresh_table is called, since that function sets and clears the same flag.
    // Calling it in the middle of the fill above would end the protection early.
    tab->drawing = false;
    refresh_color_buttons(tab, settings);
    refresh_logo_label(tab, state_of(win));
    refresh_table(win);
}

// Redraws the whole table from the stored rows without changing them. Edits take the same way:
// on_cell_changed stores the value and then calls this, so computed cells follow from the data and
// not from other cells.
void refresh_table(KelvoranQt& win)
{
    QuoteTab* tab = quote_tab(win);
    if (tab == nullptr)
        return;
    const Json& rows = rows_of(win);
    // Worked out once for the whole list, with headings included, and read by row number below;
    // its entries have to match the rows one for one.
    const std::vector<double> totals = _display_totals(rows);
    QTableWidget* table = tab->quote_table;
    // Without this, filling the cells would raise cellChanged and send every drawn text back
    // through on_cell_changed.
    const QSignalBlocker blocker(table);
    tab->drawing = true;
    table->setUpdatesEnabled(false);
    // Has to come before the model's signals are blocked further down. The view and its headers
    // learn of added and removed rows through those signals and would keep the old count
    // otherwise.
    table->setRowCount(static_cast<int>(rows.size()));
    const QBrush heading_bg(QColor(QStringLiteral("#2b2f38")));
    const QBrush item_bg(QColor(QStringLiteral("#1f2933")));
    const QBrush heading_fg(QColor(QStringLiteral("#e8ecf1")));
    QFont bold = table->font();
    bold.setBold(true);
    const Qt::ItemFlags fixed = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    const Qt::ItemFlags editable = fixed | Qt::ItemIsEditable;
    // The rows exist; the cells are filled (the ones there reused) without a notice each, and the
    // view is drawn once at the end.
    const QSignalBlocker model_blocker(table->model());
    for (int r = 0; r < static_cast<int>(rows.size()); ++r) {
        const Json& row = rows[static_cast<std::size_t>(r)];
        const bool heading = is_heading(row);
        const bool included = is_included(row);
        // An empty QVariant clears the role, which returns the cell to the table's own look. A row
        // left out of the quote therefore loses its fill, and an unticked heading also loses its
        // bold type.
        const QVariant background = included ? QVariant(heading ? heading_bg : item_bg) : QVariant();
        const QVariant foreground = included && heading ? QVariant(heading_fg) : QVariant();
        const QVariant font = included && heading ? QVariant(bold) : QVariant();
        // Sets every property anew, because a reused item may have belonged to another kind of row
        // before: after a move, an item can stand where a heading was and must not keep its flags,
        // colour or font. A new item belongs to the table once setItem has taken it.
        const auto put = [&](int c, const QString& text, Qt::ItemFlags flags, bool numeric) {
            QTableWidgetItem* item = table->item(r, c);
            if (item == nullptr) {
                item = new QTableWidgetItem;
                table->setItem(r, c, item);
            }
            item->setText(text);
            item->setFlags(flags);
            item->setData(Qt::TextAlignmentRole,
                          numeric ? QVariant(int(Qt::AlignRight | Qt::AlignVCenter)) : QVariant());
            item->setData(Qt::BackgroundRole, background);
            item->setData(Qt::ForegroundRole, foreground);
            item->setData(Qt::FontRole, font);
            return item;
        };
        // Checkable but not editable: a click toggles the tick instead of opening a text editor,
        // and reaches on_cell_changed as a change in UseCol.
        QTableWidgetItem* use = put(UseCol, QString(), fixed | Qt::ItemIsUserCheckable, false);
        use->setCheckState(included ? Qt::Checked : Qt::Unchecked);
        put(GroupCol, json_string(row, "group"), editable, false);
        put(CodeCol, json_string(row, "code"), editable, false);
        put(DescriptionCol, json_string(row, "description"), editable, false);
        // Headings carry no figures of their own, so the cells from quantity to quote price are
        // blank and locked. Their total is still filled in below the branch.
        if (heading) {
            for (int c = QtyCol; c < TotalCol; ++c)
                put(c, QString(), fixed, c != UnitCol);
        } else {
            // A row without a material price of its own shows its base price in that column.
            const Json* material = find_member(row, "material_unit");
            put(QtyCol, shown_decimal_mark(_row_qty(row)), editable, true);
            put(UnitCol, _pretty_unit(json_string(row, "unit")), editable, false);
            put(MatUnitCol, shown_decimal_mark(_money(material ? *material : member(row, "base_unit"))),
                editable, true);
            put(MatPctCol, shown_decimal_mark(_qty(markup_of(row, "material_markup_pct"))), editable, true);
            put(LaborUnitCol, shown_decimal_mark(_money(_as_float(member(row, "labor_unit")))), editable,
                true);
            put(LaborPctCol, shown_decimal_mark(_qty(markup_of(row, "labor_markup_pct"))), editable, true);
            // Computed from the prices and percents, so it is locked; it changes when one of those
            // is edited.
            put(QuoteUnitCol, shown_decimal_mark(_money(_quote_unit(row))), fixed, true);
        }
        put(TotalCol, shown_decimal_mark(_money(totals[static_cast<std::size_t>(r)])), fixed, true);
    }
    table->setUpdatesEnabled(true);
    // The model's signals were blocked during the fill, so the view has not heard of the new
    // contents and must be told to repaint.
    table->viewport()->update();
    tab->drawing = false;
    _update_summary(win);
}

// Counts items only; headings and entries that are not objects are passed over. One heading and
// four items, three of them ticked, give "Rows: 3/4". The total is worked out from the full row
// list.
void _update_summary(KelvoranQt& win)
{
    QuoteTab* tab = quote_tab(win);
    if (tab == nullptr)
        return;
    const Json& rows = rows_of(win);
    int items = 0;
    int used = 0;
    for (const Json& row : rows) {
        if (!row.is_object() || is_heading(row))
            continue;
        ++items;
        used += is_included(row) ? 1 : 0;
    }
    tab->quote_summary_label->setText(QStringLiteral("Rows: %1/%2   Quote total: %3   Saved quotes: %4")
                                          .arg(used)
                                          .arg(items)
                                          .arg(shown_decimal_mark(_money(_quote_total(rows))))
                                          .arg(saved_quote_count(state_of(win))));
}

// Takes over one edited cell. By the time the signal arrives the cell already holds the new text,
// so the value is read from the table and written to the row with the same number. Changes made by
// a redraw are turned away by the drawing check.
void on_cell_changed(KelvoranQt& win, int row, int column)
{
    QuoteTab* tab = quote_tab(win);
    if (tab == nullptr || tab->drawing)
        return;
    Json& rows = rows_of(win);
    if (row < 0 || static_cast<std::size_t>(row) >= rows.size())
        return;
    const QTableWidgetItem* item = tab->quote_table->item(row, column);
    if (item == nullptr)
        return;
    Json& r = rows[static_cast<std::size_t>(row)];
    // Members can be set on an object but not on a plain value, so such an entry becomes an empty
    // object before the edit is stored.
    if (!r.is_object())
        r = Json::object();
    const QString text = item->text().trimmed();
    // A typo over a figure would price the row at 0 without a word: the row keeps its figure and
    // the cell shows it again. An emptied figure is 0, as everywhere else.
    const bool figure = column == QtyCol || (column >= MatUnitCol && column <= LaborPctCol);
    // Nothing has been stored yet, so the redraw brings the old figure back: typing "abc" over a
    // quantity of 5 shows 5 again. The early return also means no autosave is asked for.
    if (figure && !text.isEmpty() && !read_grouped_decimal_number(text)) {
        refresh_table(win);
        set_status(win, column == QtyCol ? QStringLiteral("Not a quantity: %1").arg(text)
                                         : QStringLiteral("Not a price: %1").arg(text));
        return;
    }
    const double number = _as_float(text, 0.0);
    // Stays true for columns that affect prices, totals or the look of the row. The text columns
    // clear it, as the cell already shows what was typed, and then just the summary line is
    // brought up to date.
    bool redraw = true;
    switch (column) {
    case UseCol:
        r["include"] = item->checkState() == Qt::Checked;
        break;
    case GroupCol:
        // An emptied group is stored as "General", the name apply_group_markup also uses for rows
        // without one.
        r["group"] = to_json(text.isEmpty() ? QStringLiteral("General") : text);
        redraw = false;
        break;
    case CodeCol:
        r["code"] = to_json(text);
        redraw = false;
        break;
    case DescriptionCol:
        r["description"] = to_json(text);
        redraw = false;
        break;
    case QtyCol:
        r["qty"] = number;
        break;
    case UnitCol:
        r["unit"] = to_json(text);
        redraw = false;
        break;
    case MatUnitCol:
        r["material_unit"] = number;
        // The base price is kept as material plus labour. With labour at 4, entering 12 for
        // material stores a base price of 16.
        r["base_unit"] = number + _as_float(member(r, "labor_unit"));
        break;
    case MatPctCol:
        r["material_markup_pct"] = number;
        // The common percent follows the material percent. A row without its own labour percent
        // therefore shows the new number in both percent columns.
        r["markup_pct"] = number;
        break;
    case LaborUnitCol:
        r["labor_unit"] = number;
        r["base_unit"] = _as_float(member(r, "material_unit")) + number;
        break;
    case LaborPctCol:
        // Stored under its own key alone, so from now on the row's labour percent no longer
        // follows markup_pct.
        r["labor_markup_pct"] = number;
        break;
    // The computed columns have nothing to store, and returning here skips both the redraw and the
    // autosave.
    default:
        return;
    }
    if (redraw)
        refresh_table(win);
    else
        _update_summary(win);
    changed(win);
}

// Ticks or clears headings as well as items. An empty quote returns before changed, so pressing
// the button there does not mark the project.
void set_all_included(KelvoranQt& win, bool included)
{
    Json& rows = rows_of(win);
    if (rows.empty())
        return;
    for (Json& row : rows) {
        if (row.is_object())
            row["include"] = included;
    }
    refresh_table(win);
    changed(win);
}

// Gives the topmost selected row, because Qt does not promise the selection in row order: with
// rows 7, 3 and 5 selected the result is 3. With no selection it falls back to the current row,
// which is -1 when there is none, so callers check the range.
int _selected_row_index(KelvoranQt& win)
{
    QuoteTab* tab = quote_tab(win);
    if (tab == nullptr)
        return -1;
    const QModelIndexList selected = tab->quote_table->selectionModel()->selectedRows();
    if (!selected.isEmpty()) {
        int first = selected.front().row();
        for (const QModelIndex& index : selected)
            first = std::min(first, index.row());
        return first;
    }
    return tab->quote_table->currentRow();
}

// Swaps one row with its neighbour. A heading moves alone and does not take its items along. At
// the first or last row the target falls outside the list, and the call ends without a change.
void move_selected(KelvoranQt& win, int direction)
{
    Json& rows = rows_of(win);
    // Read before the redraw, while the selection still refers to the old order.
    const int at = _selected_row_index(win);
    const int to = at + direction;
    if (at < 0 || to < 0 || static_cast<std::size_t>(at) >= rows.size() ||
        static_cast<std::size_t>(to) >= rows.size())
        return;
    std::swap(rows[static_cast<std::size_t>(at)], rows[static_cast<std::size_t>(to)]);
    refresh_table(win);
    // The selection follows the row to its new place, so pressing the button again moves the same
    // row further.
    if (QuoteTab* tab = quote_tab(win))
        tab->quote_table->selectRow(to);
    changed(win);
}

// Sets a percent on the items that belong with the selected row. Both prompts come before the
// first write, so cancelling either leaves the quote as it was.
void apply_group_markup(KelvoranQt& win)
{
    Json& rows = rows_of(win);
    const int at = _selected_row_index(win);
    if (at < 0 || static_cast<std::size_t>(at) >= rows.size()) {
        win.prompts.information(&win, QStringLiteral("Quote"),
                                QStringLiteral("Select one row from the group first."));
        return;
    }
    const QStringList choices{QStringLiteral("Material and labor"), QStringLiteral("Material only"),
                              QStringLiteral("Labor only")};
    const std::optional<int> choice = win.prompts.list_entry(&win, QStringLiteral("Group %"),
                                                             QStringLiteral("Apply percent to:"), choices, 0);
    // The numbers are positions in the list above: 0 for both, 1 for material, 2 for labour. The
    // tests further down rely on that order.
    if (!choice || *choice < 0 || *choice > 2)
        return;
    const Json selected = rows[static_cast<std::size_t>(at)];
    // The prompt starts from the percent now in force for the chosen part; for both parts together
    // that is the common one.
    double offered = _as_float(member(selected, "markup_pct"));
    if (*choice == 1)
        offered = markup_of(selected, "material_markup_pct");
    else if (*choice == 2)
        offered = markup_of(selected, "labor_markup_pct");
    const QString code = json_string(selected, "code").trimmed();
    // A heading with a code gathers rows by code. An item, or a heading without a code, gathers
    // them by group name.
    const bool by_heading = is_heading(selected) && !code.isEmpty();
    QString group = json_string(selected, "group");
    if (group.isEmpty())
        group = QStringLiteral("General");
    const QString label = by_heading ? code : group;
    const std::optional<double> percent = win.prompts.number(
        &win, QStringLiteral("Group %"), QStringLiteral("Apply percent to group '%1':").arg(label), offered,
        -1000.0, 1000.0, 2);
    if (!percent)
        return;
    int count = 0;
    for (Json& row : rows) {
        if (!row.is_object() || is_heading(row))
            continue;
        bool receives = false;
        if (by_heading) {
            const QString own = json_string(row, "code").trimmed();
            // Codes are compared as plain text, and a row must be longer than the heading's code
            // to count: heading 2 takes 2.1 and 2.3.4, but not an item coded 2.
            receives = own != code && own.startsWith(code);
        } else {
            QString own = json_string(row, "group");
            // The selected row's empty group was named the same way above, so rows without a group
            // match each other and those stored as "General".
            if (own.isEmpty())
                own = QStringLiteral("General");
            receives = own == group;
        }
        if (!receives)
            continue;
        // "Not labour only" covers both and material only; the next test does the same for labour.
        // Rows left out of the quote receive the percent too.
        if (*choice != 2)
            row["material_markup_pct"] = *percent;
        if (*choice != 1)
            row["labor_markup_pct"] = *percent;
        // The common percent changes only when both parts do. With a common 10 and no separate
        // percents, setting material to 20 must leave labour showing 10, and labour still takes
        // that from markup_pct.
        if (*choice == 0)
            row["markup_pct"] = *percent;
        ++count;
    }
    refresh_table(win);
    set_status(win,
               QStringLiteral("Applied %1% to %2 quote rows.").arg(format_fixed(*percent, 2)).arg(count));
    changed(win);
}

// Stores the picture itself in the quote, so the project does not depend on the file staying where
// it was. The checks run in order and the first error is the one shown; until they have passed,
// the earlier logo stays in place.
void choose_logo(KelvoranQt& win)
{
    const QString path =
        win.prompts.open_file_name(&win, QStringLiteral("Choose quote logo"), QString(),
                                   QStringLiteral("Images (*.png *.jpg *.jpeg *.bmp);;All files (*.*)"));
    if (path.isEmpty())
        return;
    QFile file(path);
    QByteArray bytes;
    QString error;
    if (!file.open(QIODevice::ReadOnly))
        error = file.errorString();
    else {
        bytes = file.readAll();
        // readAll returns whatever it managed to read, so a failure partway through shows up only
        // in the file's error state.
        if (file.error() != QFileDevice::NoError)
            error = file.errorString();
    }
    if (error.isEmpty() && bytes.isEmpty())
        error = QStringLiteral("The file is empty.");
    // The file dialog also offers all files, so decoding decides whether this is a picture. The
    // decoded image is dropped and the original bytes are kept.
    if (error.isEmpty() && QImage::fromData(bytes).isNull())
        error = QStringLiteral("The file is not an image.");
    if (!error.isEmpty()) {
        win.prompts.warning(&win, QStringLiteral("Quote"),
                            QStringLiteral("Could not read logo:\n%1").arg(error));
        return;
    }
    Json logo = Json::object();
    logo["name"] = to_json(QFileInfo(path).fileName());
    // JSON holds text, and raw image bytes need not be valid UTF-8. Base64 is plain ASCII without
    // zero bytes, so building the string from the char pointer keeps the full length.
    logo["data"] = std::string(bytes.toBase64().constData());
    state_of(win)["logo"] = std::move(logo);
    if (QuoteTab* tab = quote_tab(win))
        refresh_logo_label(tab, state_of(win));
    changed(win);
}

// Takes the numbers given out in setup_quote_tab: 0 to 4 pick an entry of kColors, 5 to 8 a group
// level. Button 7 gives level 7 - 5 + 1 = 3.
void choose_brand_color(KelvoranQt& win, int button)
{
    QuoteTab* tab = quote_tab(win);
    const int colors = static_cast<int>(std::size(kColors));
    if (tab == nullptr || button < 0 || button >= colors + 4)
        return;
    Json& settings = settings_of(win);
    const int level = button - colors + 1;
    const QString current = button < colors ? _settings_color(settings, kColors[button].key,
                                                              QString::fromLatin1(kColors[button].fallback))
                                            : level_color(settings, level);
    QColorDialog dialog(QColor(current), &win);
    dialog.setWindowTitle(QStringLiteral("Choose color"));
    if (win.prompts.run_dialog(dialog) != QDialog::Accepted || !dialog.currentColor().isValid())
        return;
    // HexRgb writes the form #rrggbb without an alpha part, in lower case like the defaults in
    // kColors.
    const std::string chosen = to_utf8(dialog.currentColor().name(QColor::HexRgb).toLower());
    if (button < colors) {
        settings[kColors[button].key] = chosen;
    } else {
        Json& levels = settings["heading_bg_levels"];
        // The object is created with the first level colour chosen. Just that level is written, so
        // the others go on using their defaults.
        if (!levels.is_object())
            levels = Json::object();
        levels[std::to_string(level)] = chosen;
    }
    // The table on screen has fixed colours of its own, so repainting the buttons is enough.
    refresh_color_buttons(tab, settings);
    changed(win);
}

// current_budget is called ahead of reading the section's stored rows, and its return value is not
// used. If the section holds no rows, the text of the budget table stands in for them. The result
// is a copy in either case.
std::vector<BudgetRow> _budget_rows(KelvoranQt& win)
{
    budget_controller::current_budget(win);
    if (!win.budget_section()._last_budget_evs_rows.empty())
        return win.budget_section()._last_budget_evs_rows;
    return table_rows(win.table_budget);
}

// Builds the rows from the phase's listed shares rather than from the budget table on screen, so
// several phases can be read one after another without switching the view.
std::vector<BudgetRow> phase_budget_rows(KelvoranQt& win, int phase_id)
{
    return budget_controller::build_listed_phase_budget_rows(
               win, budget_controller::listed_phase_shares(win, phase_id))
        .rows;
}

// Phases with the same name form one group, in the order in which the names first appear; phases
// without a name share the group "Phase". Two phases "Walls" with a.pdf and b.pdf become one
// entry, "Walls (a.pdf, b.pdf)", holding both ids. The three lists run in parallel and must grow
// together.
std::vector<PhaseGroup> _phase_groups(KelvoranQt& win)
{
    std::vector<PhaseGroup> groups;
    std::vector<QString> names;
    std::vector<QStringList> files;
    for (const Phase& phase : win.phase_section().phases) {
        const QString name = phase.name.isEmpty() ? QStringLiteral("Phase") : phase.name;
        auto it = std::find(names.begin(), names.end(), name);
        // For a new name this equals the old size, which is the index the new entry is about to
        // get. It is taken before push_back, since that may invalidate the iterator.
        std::size_t at = static_cast<std::size_t>(it - names.begin());
        if (it == names.end()) {
            names.push_back(name);
            files.emplace_back();
            // The label stays empty for now because later phases can still add files to it.
            groups.push_back({QString(), phase.id, {}});
        }
        groups[at].ids.push_back(phase.id);
        // The PDF's name as the project shows it, else the key's part after its last slash.
        QString key = win.pdf_section()._pdf_state.display_name(phase.pdf_path);
        if (key.isEmpty())
            key = phase.pdf_path;
        // Either kind of slash may occur and the later one counts. Without a slash both searches
        // give -1, and -1 + 1 keeps the whole name.
        const qsizetype slash =
            std::max(key.lastIndexOf(QLatin1Char('/')), key.lastIndexOf(QLatin1Char('\\')));
        key = key.mid(slash + 1);
        if (!key.isEmpty() && !files[at].contains(key))
            files[at].append(key);
    }
    for (std::size_t i = 0; i < groups.size(); ++i) {
        QStringList list = files[i];
        // Sorting makes the label independent of the order of the phases.
        list.sort();
        groups[i].label = QStringLiteral("%1 (%2)").arg(
            names[i], list.isEmpty() ? QStringLiteral("phase") : list.join(QStringLiteral(", ")));
    }
    return groups;
}

// Replaces the quote's rows with ones made from the budget. The old rows are copied first, so that
// _preserve_row_settings can carry settings over to the new ones. If the budget gives no rows, the
// quote is left alone.
void create_from_budget(KelvoranQt& win)
{
    const Json kept = rows_of(win);
    Json rows = make_quote_rows(_budget_rows(win));
    if (rows.empty()) {
        win.prompts.information(&win, QStringLiteral("Quote"), QStringLiteral("Budget has no rows to use."));
        return;
    }
    _preserve_row_settings(kept, rows);
    store_rows(win, std::move(rows));
    set_status(win, QStringLiteral("Quote rows created from Budget."));
}

// Lets the user tick phase groups, merges the budgets of their phases and replaces the quote's
// rows with the result. Cancelling, ticking nothing or getting no rows leaves the quote untouched.
void create_from_phase_budgets(KelvoranQt& win)
{
    const std::vector<PhaseGroup> groups = _phase_groups(win);
    if (groups.empty()) {
        win.prompts.information(&win, QStringLiteral("Quote"), QStringLiteral("No phases are available."));
        return;
    }
    QDialog dialog(&win);
    dialog.setObjectName(QStringLiteral("quote_phase_dialog"));
    dialog.setWindowTitle(QStringLiteral("Create quote from phase budgets"));
    dialog.resize(640, 460);
    auto* layout = new QVBoxLayout(&dialog);
    layout->addWidget(
        new QLabel(QStringLiteral("Choose phase budgets to combine into one quote table:"), &dialog));
    auto* tools = new QHBoxLayout;
    auto* all = new QPushButton(QStringLiteral("Select all"), &dialog);
    auto* none = new QPushButton(QStringLiteral("Clear"), &dialog);
    tools->addWidget(all);
    tools->addWidget(none);
    tools->addStretch(1);
    layout->addLayout(tools);
    auto* summary = new QLabel(&dialog);
    summary->setObjectName(QStringLiteral("quote_phase_summary"));
    layout->addWidget(summary);
    auto* list = new QListWidget(&dialog);
    list->setObjectName(QStringLiteral("quote_phase_list"));
    int ticked = 0;
    for (const PhaseGroup& group : groups) {
        auto* entry = new QListWidgetItem(group.label, list);
        entry->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable);
        // The active phase is optional, so its presence is tested before it is read. The group
        // that contains it starts out ticked.
        const bool active =
            win._phase_budget_active_id &&
            std::find(group.ids.begin(), group.ids.end(), *win._phase_budget_active_id) != group.ids.end();
        entry->setCheckState(active ? Qt::Checked : Qt::Unchecked);
        ticked += active ? 1 : 0;
    }
    // When there is a single group it is ticked in advance, as there is nothing else to choose.
    if (ticked == 0 && list->count() == 1)
        list->item(0)->setCheckState(Qt::Checked);
    layout->addWidget(list, 1);
    auto* box = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    layout->addWidget(box);
    const auto update = [list, summary] {
        QStringList names;
        for (int i = 0; i < list->count(); ++i) {
            // The label is cut at its first " (", which drops the file list: "Walls (a.pdf)"
            // appears as "Walls".
            if (list->item(i)->checkState() == Qt::Checked)
                names.append(list->item(i)->text().section(QStringLiteral(" ("), 0, 0));
        }
        QString text = QStringLiteral("Selected: %1").arg(names.size());
        if (!names.isEmpty()) {
            // At most four names are written out. Six ticked groups end in "+2 more".
            text += QStringLiteral(" - ") + names.mid(0, 4).join(QStringLiteral(", "));
            if (names.size() > 4)
                text += QStringLiteral(" +%1 more").arg(names.size() - 4);
        }
        summary->setText(text);
    };
    // The starting ticks were set before the signal is connected, so the first summary has to be
    // written by hand.
    update();
    QObject::connect(list, &QListWidget::itemChanged, &dialog, update);
    const auto tick_all = [list](bool on) {
        for (int i = 0; i < list->count(); ++i)
            list->item(i)->setCheckState(on ? Qt::Checked : Qt::Unchecked);
    };
    QObject::connect(all, &QPushButton::clicked, &dialog, [tick_all] { tick_all(true); });
    QObject::connect(none, &QPushButton::clicked, &dialog, [tick_all] { tick_all(false); });
    QObject::connect(box, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(box, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    if (win.prompts.run_dialog(dialog) != QDialog::Accepted)
        return;
    std::vector<const PhaseGroup*> chosen;
    for (int i = 0; i < list->count(); ++i) {
        // The list was filled in the order of groups and is not sorted, so the index fits both.
        // The stored pointers stay valid because groups is const and lives until the end of the
        // function.
        if (list->item(i)->checkState() == Qt::Checked)
            chosen.push_back(&groups[static_cast<std::size_t>(i)]);
    }
    if (chosen.empty()) {
        win.prompts.information(&win, QStringLiteral("Quote"),
                                QStringLiteral("Select at least one phase budget."));
        return;
    }
    const Json kept = rows_of(win);
    // Every phase of a chosen group enters, each read from the phase budget rows of its id: the
    // Budget tab's phase view, its active phase and its search stay as they are.
    std::vector<std::vector<BudgetRow>> sets;
    for (const PhaseGroup* group : chosen) {
        for (const int id : group->ids) {
            // Each phase gets a guarded step of its own, and a phase without rows adds no set.
            guarded_step(win, "quote phase budget", [&win, &sets, id] {
                std::vector<BudgetRow> rows = phase_budget_rows(win, id);
                if (!rows.empty())
                    sets.push_back(std::move(rows));
            });
        }
    }
    // The sets are merged while they are still budget rows, so make_quote_rows works on one
    // combined budget.
    Json rows = make_quote_rows(_aggregate_budget_rows(sets));
    if (rows.empty()) {
        win.prompts.information(&win, QStringLiteral("Quote"),
                                QStringLiteral("Selected phase budgets have no rows to use."));
        return;
    }
    _preserve_row_settings(kept, rows);
    store_rows(win, std::move(rows));
    // Counts the ticked groups, not the phases in them: one group of three phases is reported as
    // 1.
    set_status(win, QStringLiteral("Quote rows created from %1 phase budget(s).").arg(chosen.size()));
}

// Keeps the existing list and hands it to the helper together with rows freshly made from the
// budget, whereas create_from_budget puts a new list in its place.
void refresh_prices_from_budget(KelvoranQt& win)
{
    const Json made = make_quote_rows(_budget_rows(win));
    refresh_prices_from_rows(rows_of(win), made);
    refresh_table(win);
    changed(win);
}

} // namespace quote_controller

} // namespace kelvoran::ui
