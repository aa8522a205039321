#pragma once
// The Quote tab: the row of action buttons, the settings grid bound key by key to the quote map,
// the quote table with its editing rules and the summary line; the quotes from the budget and from
// phase budgets, saved quotes and quote templates. The tab keeps no copy of the quote: every edit
// goes into the project's quote map at once, and every change requests an autosave (no undo step).

#include "kelvoran/base/json_io.h"
#include "kelvoran/project/budget_cell.h"

#include <QString>
#include <QWidget>

#include <vector>

class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QFontComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QSpinBox;
class QTableWidget;

namespace kelvoran::ui {

class KelvoranQt;

// The widgets of the tab, children of its page.
class QuoteTab : public QWidget
{
public:
    explicit QuoteTab(QWidget* parent);

    QLineEdit* quote_title = nullptr;
    QLineEdit* quote_client = nullptr;
    QLineEdit* quote_offer_no = nullptr;
    QLineEdit* quote_date = nullptr;
    QComboBox* quote_pdf_layout = nullptr;
    QFontComboBox* quote_font_family = nullptr;
    QSpinBox* quote_table_font_size = nullptr;
    QSpinBox* quote_title_font_size = nullptr;
    QDoubleSpinBox* quote_vat_percent = nullptr;
    QLineEdit* quote_subtotal_label = nullptr;
    QLineEdit* quote_vat_label = nullptr;
    QLineEdit* quote_total_with_vat_label = nullptr;
    QCheckBox* quote_show_page_numbers = nullptr;
    QSpinBox* quote_page_numbers_from = nullptr;
    QLineEdit* quote_page_number_label = nullptr;
    QPlainTextEdit* quote_header_text = nullptr;
    QPlainTextEdit* quote_footer_text = nullptr;
    QPlainTextEdit* quote_notes = nullptr;
    std::vector<QPushButton*> color_buttons; // header, header text, rows, totals, text
    std::vector<QPushButton*> group_buttons; // levels 1 to 4
    QLabel* quote_logo_label = nullptr;
    QTableWidget* quote_table = nullptr;
    QLabel* quote_summary_label = nullptr;
    // A redraw under way: the table's own change signals are not edits.
    bool drawing = false;
    // A PDF is being painted on the worker: a second "Save PDF..." meanwhile is refused.
    bool saving_pdf = false;
};

namespace quote_controller {

// The project's quote state; and the mark that it changed, which reaches the project file (quotes
// have no undo step).
Json& state_of(KelvoranQt& win);
void changed(KelvoranQt& win);
// Builds the tab into win.tab_quote, connects it and shows the state.
void setup_quote_tab(KelvoranQt& win);
// The tab of the window, or null before it is built.
QuoteTab* quote_tab(KelvoranQt& win);

void sync_settings_from_ui(KelvoranQt& win);
// The settings with the tab's fields written into them first: printing, export and templates read
// the settings through it.
Json& _settings(KelvoranQt& win);
// The ticked rows, headings among them, in quote order.
Json _included_rows(KelvoranQt& win);
void refresh_quote_ui(KelvoranQt& win);
void refresh_table(KelvoranQt& win);
void _update_summary(KelvoranQt& win);
void on_cell_changed(KelvoranQt& win, int row, int column);

void set_all_included(KelvoranQt& win, bool included);
int _selected_row_index(KelvoranQt& win);
void move_selected(KelvoranQt& win, int direction);
void apply_group_markup(KelvoranQt& win);
void choose_logo(KelvoranQt& win);
void choose_brand_color(KelvoranQt& win, int button);

// The current budget rows, freshly built (the table's texts when no rows were built).
std::vector<BudgetRow> _budget_rows(KelvoranQt& win);
// The rows of the phase budget of each id, as the Phase budget table shows them (unrounded).
std::vector<BudgetRow> phase_budget_rows(KelvoranQt& win, int phase_id);
struct PhaseGroup
{
    QString label;
    int first_id = 0;
    std::vector<int> ids;
};
std::vector<PhaseGroup> _phase_groups(KelvoranQt& win);

void create_from_budget(KelvoranQt& win);
void create_from_phase_budgets(KelvoranQt& win);
void refresh_prices_from_budget(KelvoranQt& win);

void save_project_quote(KelvoranQt& win);
void manage_project_quotes(KelvoranQt& win);
void save_quote_template(KelvoranQt& win);
void use_quote_template(KelvoranQt& win);

} // namespace quote_controller

} // namespace kelvoran::ui
