/*
 * Finds the construction tab's waiting buttons and menu entries by the operation name stored in
 * their PENDING_OPERATION_PROPERTY and attaches the function that carries out that operation.
 * connect_controls holds the table of names and functions; bind_button and bind_actions pass their
 * matches to bind, while bind_menu builds a drop-down whose entries run through safe_slot. Names
 * are compared as plain strings, so an operation that no widget carries is passed over without a
 * message. The widgets must already exist when connect_controls runs, since the search happens
 * during that call.
 */
#include "kelvoran/ui/construction/construction_tools.h"

#include "kelvoran/ui/construction/construction_cross_section.h"
#include "kelvoran/ui/construction/construction_row_tools.h"
#include "kelvoran/ui/construction/construction_templates.h"
#include "kelvoran/ui/layout/layout_panels.h"
#include "kelvoran/ui/subcomponents/sublayer_from_pricebook.h"
#include "kelvoran/ui/window/main_window.h"
#include "kelvoran/ui/window/window_toolkit.h"

#include <QMenu>
#include <QPushButton>

#include <functional>
#include <utility>
#include <vector>

namespace kelvoran::ui::construction_tools {

namespace cc = construction_controller;

namespace {

// The search covers the construction page once that exists and the whole window otherwise. A
// button without the property reads as an empty string and so matches no operation name. The
// result may be empty or hold several buttons; callers loop over it and bind every match.
std::vector<QPushButton*> pending_buttons(KelvoranQt& win, const char* operation)
{
    std::vector<QPushButton*> found;
    QWidget* page = win.tab_constructions != nullptr ? win.tab_constructions : static_cast<QWidget*>(&win);
    for (QPushButton* button : page->findChildren<QPushButton*>()) {
        if (button->property(panels::PENDING_OPERATION_PROPERTY).toString() == QLatin1String(operation))
            found.push_back(button);
    }
    return found;
}

// Buttons that share an operation all get the same handler, so the tab may offer one command in
// several places.
void bind_button(KelvoranQt& win, const char* operation, const std::function<void()>& run)
{
    for (QPushButton* button : pending_buttons(win, operation))
        bind(win, button, operation, run);
}

using Entry = std::pair<QString, std::function<void()>>;

// A menu on the button: each entry runs through safe_slot under its own name.
void bind_menu(KelvoranQt& win, const char* operation, const std::vector<Entry>& entries)
{
    for (QPushButton* button : pending_buttons(win, operation)) {
        // setMenu does not take ownership, so the button is made the menu's parent and deletes it.
        // Each matching button therefore needs a menu of its own.
        auto* menu = new QMenu(button);
        for (const auto& [text, run] : entries) {
            // Empty text stands for a separator. Its function may be empty too, as in the move
            // menu, and the continue keeps that empty function from ever being connected.
            if (text.isEmpty()) {
                menu->addSeparator();
                continue;
            }
            QAction* action = menu->addAction(text);
            // The slot name joins operation and entry text, for example
            // "construction_move_sublayers: Move up", so entries of one menu stay distinguishable.
            // With win as context object the connection ends when the window is destroyed.
            QObject::connect(
                action, &QAction::triggered, &win,
                safe_slot(QString::fromLatin1(operation) + QStringLiteral(": ") + text, run, &win, true));
        }
        button->setMenu(menu);
        // Only the menu's actions were connected and bind was not called for the button, so it has
        // to be marked as bound here.
        mark_bound(button);
    }
}

// Menu entries anywhere in the window that wait for one of these operations.
void bind_actions(KelvoranQt& win, const char* operation, const std::function<void()>& run)
{
    for (QAction* action : win.findChildren<QAction*>()) {
        if (action->property(panels::PENDING_OPERATION_PROPERTY).toString() == QLatin1String(operation))
            bind(win, action, operation, run);
    }
}

} // namespace

void connect_controls(KelvoranQt& win)
{
    // The lambdas outlive this call, so they copy this pointer; capturing the local w by reference
    // would leave them dangling.
    KelvoranQt* w = &win;
    bind_menu(
        win, "construction_add_sublayer",
        {{QStringLiteral("Add blank row"), [w] { cc::construction_add_sublayer(*w); }},
         {QStringLiteral("Add main item row"), [w] { cc::construction_add_main_item_sublayer(*w); }},
         {QStringLiteral("Add percent of sublayer..."), [w] { cc::construction_add_sublayer_percent(*w); }},
         {QStringLiteral("Add from template"), [w] { cc::construction_add_sublayers_from_template(*w); }},
         {QStringLiteral("Add common layer..."), [w] { cc::construction_add_common_layer(*w); }},
         {QStringLiteral("Copy from selected item"),
          [w] { cc::construction_copy_sublayers_from_selected_item(*w); }}});
    // The step is signed: -1 moves the rows up, 1 moves them down. The entry without text becomes
    // the separator before the two edge moves.
    bind_menu(win, "construction_move_sublayers",
              {{QStringLiteral("Move up"), [w] { cc::construction_move_sublayers(*w, -1); }},
               {QStringLiteral("Move down"), [w] { cc::construction_move_sublayers(*w, 1); }},
               {QString(), {}},
               {QStringLiteral("Move to top"),
                [w] { cc::construction_move_sublayers_to_edge(*w, QStringLiteral("top")); }},
               {QStringLiteral("Move to bottom"),
                [w] { cc::construction_move_sublayers_to_edge(*w, QStringLiteral("bottom")); }}});
    bind_menu(
        win, "construction_add_sublayer_from_pricebook",
        {{QStringLiteral("Add from pricebook"), [w] { cc::construction_add_sublayer_from_pricebook(*w); }},
         {QStringLiteral("Add to pricebook"), [w] { cc::construction_add_sublayer_to_pricebook(*w); }}});
    bind_button(win, "construction_add_sublayers_from_template",
                [w] { cc::construction_add_sublayers_from_template(*w); });
    bind_button(win, "construction_duplicate_sublayers", [w] { cc::construction_duplicate_sublayers(*w); });
    bind_button(win, "construction_delete_sublayers", [w] { cc::construction_delete_sublayers(*w); });
    // These two operations wait on menu entries rather than buttons, so they go through
    // bind_actions, which searches the whole window.
    bind_actions(win, "action_add_sublayer_from_pricebook",
                 [w] { sublayer_from_pricebook::action_add_sublayer_from_pricebook(*w); });
    bind_actions(win, "_action_save_sublayer_template", [w] { cc::_action_save_sublayer_template(*w); });
    bind_button(win, "construction_add_template", [w] { cc::construction_add_template(*w); });
    bind_button(win, "construction_save_selected_as_type",
                [w] { cc::construction_save_selected_as_type(*w); });
    bind_button(win, "construction_delete_selected", [w] { cc::construction_delete_selected(*w); });
    bind_button(win, "construction_apply_to_selected_item",
                [w] { cc::construction_apply_to_selected_item(*w); });
    bind_button(win, "construction_create_project_item_from_template",
                [w] { cc::construction_create_project_item_from_template(*w); });
    bind_button(win, "construction_move_auto_to_project_item",
                [w] { cc::construction_move_auto_to_project_item(*w); });
    bind_button(win, "construction_use_for_measuring", [w] { cc::construction_use_for_measuring(*w); });
    // The three cross-section buttons share their operation; each applies its own kind.
    for (QPushButton* button : pending_buttons(win, "construction_apply_cross_section_template")) {
        // The kind comes from the visible caption: "Road build-up" gives "road", "Cable trench"
        // gives "cable", and any other text gives "pipe". A caption changed where the buttons are
        // built must be changed here as well, or that button applies the pipe template.
        const QString kind = button->text() == QLatin1String("Road build-up")  ? QStringLiteral("road")
                             : button->text() == QLatin1String("Cable trench") ? QStringLiteral("cable")
                                                                               : QStringLiteral("pipe");
        bind(win, button, "construction_apply_cross_section_template",
             [w, kind] { cc::construction_apply_cross_section_template(*w, kind); });
    }
    bind_button(win, "construction_reload", [w] { cc::construction_reload(*w); });
    bind_button(win, "construction_import", [w] { cc::construction_import(*w); });
    bind_button(win, "construction_export", [w] { cc::construction_export(*w); });
    bind_button(win, "construction_join_sublayers", [w] { cc::construction_join_sublayers(*w); });
    bind_button(win, "construction_explode_sublayers", [w] { cc::construction_explode_sublayers(*w); });
}

} // namespace kelvoran::ui::construction_tools
