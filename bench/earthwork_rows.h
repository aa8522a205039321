#pragma once
// The check that the earthwork benchmarks make after an edit that puts right only the rows it
// touched: the earthworks' table and tree hold what a full refill of the same list shows.

#include "kelvoran/ui/earthworks/earthwork_controller.h"
#include "kelvoran/ui/earthworks/earthwork_tree.h"
#include "kelvoran/ui/window/change_notices.h"
#include "kelvoran/ui/window/main_window.h"

#include <QCoreApplication>
#include <QStringList>
#include <QTableWidget>
#include <QTreeWidget>

#include <algorithm>
#include <cstdio>
#include <functional>

namespace bench {

// What the earthworks' table and tree show, as text.
inline QStringList shown_earthwork_rows(kelvoran::ui::KelvoranQt& win)
{
    namespace tree = kelvoran::ui::earthwork_tree;
    QStringList out;
    for (int r = 0; r < win.earth_table->rowCount(); ++r) {
        for (int c = 0; c < win.earth_table->columnCount(); ++c)
            out << (win.earth_table->item(r, c) != nullptr ? win.earth_table->item(r, c)->text() : QString());
    }
    const std::function<void(QTreeWidgetItem*)> node = [&](QTreeWidgetItem* item) {
        out << item->text(0) + QLatin1Char('|') +
                   item->data(0, tree::IDS_ROLE).toStringList().join(QLatin1Char(',')) + QLatin1Char('|') +
                   item->data(0, tree::INDEX_ROLE).toString() + QLatin1Char('|') +
                   item->background(0).color().name();
        for (int c = 0; c < item->childCount(); ++c)
            node(item->child(c));
    };
    for (int i = 0; i < win.earth_items_list->topLevelItemCount(); ++i)
        node(win.earth_items_list->topLevelItem(i));
    return out;
}

// Whether the rows an edit left are those a full refill of the same results shows; a loud failure
// otherwise.
inline bool same_as_full_refill(kelvoran::ui::KelvoranQt& win, const char* edit)
{
    const QStringList after_edit = shown_earthwork_rows(win);
    kelvoran::ui::earthwork_controller::refill_shown(win);
    QCoreApplication::sendPostedEvents();
    const QStringList refilled = shown_earthwork_rows(win);
    if (after_edit == refilled)
        return true;
    std::fprintf(stderr,
                 "FAILED: after the %s the earthworks' rows differ from a full refill (%lld and %lld)\n",
                 edit, static_cast<long long>(after_edit.size()), static_cast<long long>(refilled.size()));
    for (qsizetype i = 0; i < std::min(after_edit.size(), refilled.size()); ++i) {
        if (after_edit[i] != refilled[i]) {
            std::fprintf(stderr, "  first at %lld: \"%s\", refilled \"%s\"\n", static_cast<long long>(i),
                         after_edit[i].toUtf8().constData(), refilled[i].toUtf8().constData());
            break;
        }
    }
    return false;
}

} // namespace bench
