#pragma once
// File > "Export Project Pages..." and "Import Project Pages...": chosen PDF pages, with everything
// drawn on them, written as a new project file or taken from another one. The page chooser and its
// check-list helpers live here too; other exports that let the user tick rows reuse them. What is
// cut, built and merged is the core's (exports/page_exchange.h); this module asks and reports.

#include "kelvoran/exports/page_exchange.h"

#include <QString>
#include <QVariant>
#include <QVariantList>

#include <functional>
#include <optional>
#include <string_view>

QT_BEGIN_NAMESPACE
class QListWidget;
class QListWidgetItem;
QT_END_NAMESPACE

namespace kelvoran::ui {

class KelvoranQt;

namespace page_exchange_controller {

// The open documents of the window's PDFs, by key.
DocumentsByKey window_documents(const KelvoranQt& win);

// A checkable row of a check list carrying data (Qt::UserRole).
QListWidgetItem* _make_check_item(QListWidget& list, const QString& text, const QVariant& data, bool checked);
// The data of the checked rows, in row order.
QVariantList _checked_data_set(const QListWidget& list);
void _set_all_checked(QListWidget& list, bool checked);

// The page chooser: a modal dialog of 560 x 520 with the intro, one row "{name} - page {n}" per page
// (used pages checked, all when nothing is drawn), "All", "None", OK and Cancel, run through the
// prompt seam. The checked pages by PDF in row order (empty when none is checked); nothing on
// Cancel. The list is named "page_choices" for tests.
std::optional<PageSelection> _select_project_pages(KelvoranQt& win, const Json& data,
                                                   const DocumentsByKey& docs,
                                                   const std::map<QString, QString>& names,
                                                   const QString& title, const QString& intro);

void action_export_project_pages(KelvoranQt& win);
void action_import_project_pages(KelvoranQt& win);

// Called on the worker before an import reads its file; tests hold the worker there. Empty in the
// program.
std::function<void()>& import_read_hook();
// Called before each step of an import's merge (PagesMergeOptions::before_step); tests set it to
// make a step fail. Empty in the program.
std::function<void(std::string_view step)>& merge_step_hook();

void connect_controls(KelvoranQt& win);

} // namespace page_exchange_controller

} // namespace kelvoran::ui
