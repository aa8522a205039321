// The Unit Prices tab's book actions: the book selector, new, rename, save and reload, and the
// rows the tab shows filled in for a sub-component.
#include "kelvoran/ui/prices/pricebook_controller.h"

#include "kelvoran/ui/prices/pricebook_links.h"
#include "kelvoran/ui/prices/pricebook_parts.h"
#include "kelvoran/ui/prices/pricebook_transfer.h"

#include "kelvoran/base/text_fold.h"
#include "kelvoran/prices/price_book.h"
#include "kelvoran/prices/price_table.h"
#include "kelvoran/project/price_section.h"
#include "kelvoran/project/standard_section.h"
#include "kelvoran/quantities/sub_component.h"
#include "kelvoran/ui/project/project_controller.h"
#include "kelvoran/ui/widgets/not_available.h"
#include "kelvoran/ui/window/main_window.h"
#include "kelvoran/ui/window/window_toolkit.h"

#include <QAbstractItemView>
#include <QBrush>
#include <QColor>
#include <QComboBox>
#include <QFileInfo>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShortcut>
#include <QSignalBlocker>
#include <QTabWidget>
#include <QTableWidget>
#include <QTableWidgetItem>
#include <QVBoxLayout>

#include <algorithm>
#include <set>

namespace kelvoran::ui::pricebook_controller {

using namespace parts;

// ---- Selector and book actions ----------------------------------------------------------------------

void refresh_pricebook_selector(KelvoranQt& win)
{
    // The names on disk, plus the active book, are rebuilt into the box from scratch. Without a
    // box there is nothing to fill, and the active name is left alone.
    QComboBox* combo = state(win).cbo_pricebook_name;
    if (combo == nullptr)
        return;
    QStringList names;
    try {
        names = list_price_books(win.price_section().price_config_dir, _pricebook_standard_key(win));
    } catch (...) {
        // A failed listing still leaves a usable box: the default book, and the active one added
        // below.
        names = {kDefault};
    }
    // An active book that the listing does not return still gets an entry, so the box can show it
    // as selected.
    const QString active = trimmed_or_default(win.price_section()._active_pricebook_name);
    if (!names.contains(active))
        names << active;
    names.removeDuplicates();
    // The default book comes first, whatever the case of its name, and the others follow by
    // case-folded name: "beta", the default and "Alpha" become the default, "Alpha", "beta". Names
    // that fold alike keep their earlier order.
    std::stable_sort(names.begin(), names.end(), [](const QString& a, const QString& b) {
        const bool a_default = a.compare(kDefault, Qt::CaseInsensitive) == 0;
        const bool b_default = b.compare(kDefault, Qt::CaseInsensitive) == 0;
        if (a_default != b_default)
            return a_default;
        return casefold(a) < casefold(b);
    });
    // Clearing and refilling would emit index changes for entries nobody picked.
    const QSignalBlocker blocker(combo);
    combo->clear();
    // The name goes in as text and as item data; pricebook_select reads the data first.
    for (const QString& name : names)
        combo->addItem(name, name);
    const int at = combo->findData(active);
    combo->setCurrentIndex(at < 0 ? 0 : at);
}

// Takes the rows typed in both tables into the rules, then writes the active book. Select, new and
// rename call it before they change the active name, so that edits belong to the book they were
// typed in.
void pricebook_sync_rules_from_tables(KelvoranQt& win)
{
    for (const QString& key : {kMaterials, kLabor}) {
        // A table that does not exist leaves its rules as they are, rather than emptying them.
        if (QTableWidget* table = table_of(win, key)) {
            int bad = 0;
            rules_of(win, key) = pricebook_collect_rules(table, win.standard_section().currency, &bad);
            state(win).rows_collected.insert(key);
            report_bad_prices(win, key, bad);
        }
    }
    // The rules were replaced, so a lookup made from the earlier ones must not be used again.
    drop_lookup(win);
    try {
        write_active_book(win);
    } catch (...) {
        // A failed write is not passed on to the caller. The collected rules stay in memory and no
        // autosave is requested.
        return;
    }
    request_autosave(win);
}

void pricebook_select(KelvoranQt& win)
{
    QComboBox* combo = state(win).cbo_pricebook_name;
    if (combo == nullptr)
        return;
    QString name = combo->currentData().toString().trimmed();
    // An entry without data falls back to the text shown; blank text then becomes the default
    // name.
    if (name.isEmpty())
        name = combo->currentText().trimmed();
    name = trimmed_or_default(name);
    // Choosing the active book again neither writes nor reloads it.
    if (name == trimmed_or_default(win.price_section()._active_pricebook_name))
        return;
    // This has to come before the name changes: the tables still show the old book, and the load
    // below brings in the new one.
    guarded_step(win, nullptr, [&win] { pricebook_sync_rules_from_tables(win); });
    win.price_section()._active_pricebook_name = name;
    guarded_step(win, "pricebook_select_load", [&win] { _load_price_book(win); });
    refresh_selector_and_tab(win);
    set_status(win, QStringLiteral("Pricebook selected: %1").arg(name));
}

// Saves the current book's edits, then switches name, rules and path to an empty book and writes
// it. State changes before the user is asked about an existing file, so both a refusal and a
// failure go back through restore.
void pricebook_new(KelvoranQt& win)
{
    const std::optional<QString> typed =
        win.prompts.text(&win, QStringLiteral("New pricebook"), QStringLiteral("Pricebook name:"), QString());
    if (!typed)
        return;
    const QString name = sanitize_pricebook_name(*typed);
    const QString old_name = win.price_section()._active_pricebook_name;
    const QString old_path = win.price_section().price_config_path;
    const PriceBookFileState old_file_state = state(win).file_state;
    pricebook_sync_rules_from_tables(win);
    // Copied after the sync, so a restore also brings back the edits just collected from the
    // tables.
    const PriceBook old_book = current_book(win);
    const auto restore = [&] {
        win.price_section()._active_pricebook_name = old_name;
        win.price_section().material_price_rules = old_book.materials;
        win.price_section().labor_price_rules = old_book.labor;
        win.price_section().price_config_path = old_path;
        state(win).file_state = old_file_state;
        drop_lookup(win);
        // The autosave's record of the book goes back to the old path and rules too, in step with
        // the state restored above.
        project_controller::autosave_env(win).price_book_sync.record(old_path, old_book.materials,
                                                                     old_book.labor);
        guarded_step(win, nullptr, [&win] { refresh_selector_and_tab(win); });
    };
    try {
        win.price_section()._active_pricebook_name = name;
        win.price_section().material_price_rules.clear();
        win.price_section().labor_price_rules.clear();
        drop_lookup(win);
        // The path follows from the active name, so the name must be set first.
        win.price_section().price_config_path = _price_config_path_for_current_standard(win);
        const QString path = win.price_section().price_config_path;
        const PriceBookRead existing = read_price_book(path);
        // Any state but Missing asks, so a file that is there but could not be read is not
        // replaced without a question either.
        if (existing.state != PriceBookFileState::Missing) {
            if (!asks_yes(win, QStringLiteral("New pricebook"),
                          QStringLiteral("Pricebook '%1' already exists. Replace it with an empty pricebook?")
                              .arg(name))) {
                restore();
                return;
            }
        }
        // From here the state describes the file at the new path, not the old book's, because that
        // is the file about to be written.
        state(win).file_state = existing.state;
        write_active_book(win);
        refresh_selector_and_tab(win);
        set_status(win, QStringLiteral("Pricebook created: %1").arg(name));
        request_autosave(win);
    } catch (const std::exception& failure) {
        // A failed New leaves the previous book active, as a failed Rename does.
        restore();
        show_failure(win, "Failed to create pricebook", failure);
    }
}

// Writes the current rules under the new name and removes the old file only after that, so a
// failed write leaves the old book's file in place.
void pricebook_rename(KelvoranQt& win)
{
    const QString old_name = trimmed_or_default(win.price_section()._active_pricebook_name);
    const std::optional<QString> typed = win.prompts.text(&win, QStringLiteral("Rename pricebook"),
                                                          QStringLiteral("Pricebook name:"), old_name);
    if (!typed)
        return;
    const QString new_name = sanitize_pricebook_name(*typed);
    // The comparison is exact, so a change of case alone, "Steel" to "steel", still counts as a
    // rename.
    if (new_name.isEmpty() || new_name == old_name)
        return;
    pricebook_sync_rules_from_tables(win);
    const QString old_path = win.price_section().price_config_path;
    const PriceBook copy = current_book(win);
    const PriceBookFileState old_file_state = state(win).file_state;
    // The rules are not cleared during a rename, unlike in pricebook_new, so only name, path and
    // file state need to go back.
    const auto restore = [&] {
        win.price_section()._active_pricebook_name = old_name;
        win.price_section().price_config_path = old_path;
        state(win).file_state = old_file_state;
        guarded_step(win, nullptr, [&win] { refresh_selector_and_tab(win); });
    };
    try {
        win.price_section()._active_pricebook_name = new_name;
        win.price_section().price_config_path = _price_config_path_for_current_standard(win);
        const QString new_path = win.price_section().price_config_path;
        const PriceBookRead existing = read_price_book(new_path);
        // When both names lead to the same path, the file found there is the book being renamed,
        // and no question is asked.
        if (new_path != old_path && existing.state != PriceBookFileState::Missing) {
            if (!asks_yes(win, QStringLiteral("Rename pricebook"),
                          QStringLiteral("Pricebook '%1' already exists. Replace it?").arg(new_name))) {
                restore();
                return;
            }
        }
        // The file written may hold another book that could not be read: it is kept aside.
        state(win).file_state = existing.state;
        write_active_book(win);
        // Only a file other than the one just written goes; the same file under another spelling
        // (a case-insensitive file system) is the new book.
        if (new_path != old_path)
            remove_replaced_price_book(old_path, new_path);
        win.price_section().material_price_rules = copy.materials;
        win.price_section().labor_price_rules = copy.labor;
        drop_lookup(win);
        refresh_selector_and_tab(win);
        set_status(win, QStringLiteral("Pricebook renamed: %1 -> %2").arg(old_name, new_name));
        request_autosave(win);
    } catch (const std::exception& failure) {
        restore();
        show_failure(win, "Failed to rename pricebook", failure);
    }
}

// Collects the tables as the sync does, but a failed write is shown to the user, and the book is
// then loaded again so that the tab shows what was stored. If the write throws, the load is
// skipped and the typed rows stay in the tables.
void pricebook_save(KelvoranQt& win)
{
    try {
        for (const QString& key : {kMaterials, kLabor}) {
            if (QTableWidget* table = table_of(win, key))
                rules_of(win, key) = pricebook_collect_rules(table, win.standard_section().currency);
        }
        drop_lookup(win);
        write_active_book(win);
        _load_price_book(win);
        refresh_pricebook_tab(win);
        set_status(win, QStringLiteral("Price book saved."));
        request_autosave(win);
    } catch (const std::exception& failure) {
        show_failure(win, "Failed to save price book", failure);
    }
}

// The tables are not collected first: rows typed since the last sync give way to the loaded book.
void pricebook_reload(KelvoranQt& win)
{
    _load_price_book(win);
    refresh_pricebook_tab(win);
    set_status(win, QStringLiteral("Price book reloaded."));
}

// ---- Prefilled rows -------------------------------------------------------------------------------

namespace {

// Sets the filters of both tables with their signals blocked, then applies them once instead of
// after every change.
void show_rows_named(KelvoranQt& win, const QString& name)
{
    for (const PricebookFilter& filter : state(win)._pricebook_filters) {
        if (filter.category != nullptr) {
            const QSignalBlocker blocker(filter.category);
            filter.category->setCurrentIndex(0);
        }
        if (filter.search != nullptr) {
            const QSignalBlocker blocker(filter.search);
            filter.search->setText(name);
        }
    }
    pricebook_apply_all_filters(win);
}

} // namespace

// Adds one row without a price to each table and filters the tab to it. Name " Gypsum " with unit
// "m2" gives match "Gypsum" in both, and the labour row also names "Gypsum" as its material.
void pricebook_add_prefilled(KelvoranQt& win, const QString& code, const QString& name, const QString& unit)
{
    Json material{{"category", to_utf8(code)},
                  {"match", to_utf8(name.trimmed())},
                  {"unit", to_utf8(unit.trimmed())},
                  {"price", ""}};
    Json labor = material;
    labor["material_match"] = to_utf8(name.trimmed());
    guarded_step(win, "pricebook_add_prefilled", [&] { pricebook_add_row(win, kMaterials, material); });
    guarded_step(win, "pricebook_add_prefilled", [&] { pricebook_add_row(win, kLabor, labor); });
    guarded_step(win, "pricebook_add_prefilled", [&] { show_rows_named(win, name.trimmed()); });
}

// Does the same from a sub-component's rule, carrying over its calculation fields and any prices
// it has, and then brings the prices tab to the front.
void pricebook_add_sublayer_prefilled(KelvoranQt& win, const Json& rule)
{
    if (!rule.is_object())
        return;
    // The second key counts when the first is absent or blank: code "  " with category "A1" gives
    // "A1".
    const auto text = [&rule](const char* key, const char* other = nullptr) {
        QString value = json_string(rule, key).trimmed();
        if (value.isEmpty() && other != nullptr)
            value = json_string(rule, other).trimmed();
        return value;
    };
    const QString code = text("code", "category");
    const QString name = text("match", "name");
    const QString formula = text("custom_formula", "formula");
    // Parameters that are not an object become an empty one, so the row's field has one shape.
    const Json parameters = member(rule, "parameters");
    Json base{{"category", to_utf8(code)},
              {"code", to_utf8(code)},
              {"match", to_utf8(name)},
              {"unit", to_utf8(json_string(rule, "unit").trimmed())},
              {"price", ""},
              {"calculation_method", to_utf8(json_string(rule, "calculation_method"))},
              {"parameters", parameters.is_object() ? parameters : Json::object()},
              {"custom_formula", to_utf8(formula)},
              {"formula", to_utf8(formula)},
              {"use_net_area", truthy(member(rule, "use_net_area"))},
              {"type", to_utf8(text("type", "tool"))}};
    // Presence decides, not content: material_price 12 beside price 9 gives 12, and an empty
    // material_price still wins over price. With neither key the price stays empty.
    Json material = base;
    if (rule.contains("material_price"))
        material["price"] = rule["material_price"];
    else if (rule.contains("price"))
        material["price"] = rule["price"];
    // Labour does not fall back to "price": a rule with only price 9 gives a material price of 9
    // and an empty labour price.
    Json labor = base;
    if (rule.contains("labor_price"))
        labor["price"] = rule["labor_price"];
    labor["material_match"] = to_utf8(name);
    guarded_step(win, "pricebook_add_sublayer_prefilled",
                 [&] { pricebook_add_row(win, kMaterials, material); });
    guarded_step(win, "pricebook_add_sublayer_prefilled", [&] { pricebook_add_row(win, kLabor, labor); });
    guarded_step(win, "pricebook_add_sublayer_prefilled", [&] { show_rows_named(win, name); });
    guarded_step(win, "pricebook_add_sublayer_prefilled", [&win] {
        if (win.tabs != nullptr && win.tab_prices != nullptr)
            win.tabs->setCurrentWidget(win.tab_prices);
    });
}

} // namespace kelvoran::ui::pricebook_controller
