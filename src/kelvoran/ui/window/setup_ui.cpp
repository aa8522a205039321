#include "kelvoran/ui/window/setup_ui.h"

#include "kelvoran/ui/widgets/widgets.h"

#include "kelvoran/ui/window/main_window.h"

#include <QTabWidget>
#include <QWidget>

#include <stdexcept>

namespace kelvoran::ui {

void setup_ui(KelvoranQt& win)
{
    // The top bar and its tool rows come first, the Budget page next; the side panels then place
    // all three and make the main tabs, with the Budget page as their second tab.
    build_top_bar(win);
    build_budget_tab(win);
    build_side_panels_and_tabs(win);
    size_tabs_by_current_page(win.budget_tabs);
    size_tabs_by_current_page(win.measure_workspace_tabs);

    // Subsystems connect and enable the controls whose operations they bring.
    win.connect_pdf_controls();
    win.connect_scale_and_tool_controls();
    win.connect_project_controls();
    win.connect_standard_controls();
    win.connect_info_controls();
}

const QStringList& construction_tab_titles()
{
    static const QStringList titles{QStringLiteral("Email"), QStringLiteral("Contacts"),
                                    QStringLiteral("Procurement"), QStringLiteral("Quantity Sets"),
                                    QStringLiteral("References")};
    return titles;
}

void append_construction_tabs(KelvoranQt& win)
{
    if (win.tabs == nullptr)
        throw std::logic_error("the main tabs must exist before the construction tabs are appended");
    QWidget** pages[] = {&win.tab_email, &win.tab_contacts, &win.tab_procurement, &win.tab_quantity_sets,
                         &win.tab_references};
    const QStringList& titles = construction_tab_titles();
    for (qsizetype i = 0; i < titles.size(); ++i) {
        // The pages' builders belong to the e-mail, contacts, procurement, quantity set and
        // reference subsystems; until they land each page is there, empty, in its place.
        auto* page = new QWidget(win.tabs);
        page->setObjectName(QStringLiteral("tab_") +
                            titles[i].toLower().replace(QLatin1Char(' '), QLatin1Char('_')));
        win.tabs->addTab(page, titles[i]);
        *pages[i] = page;
    }
    // Only the page shown decides how narrow the window may get.
    size_tabs_by_current_page(win.tabs);
}

} // namespace kelvoran::ui
