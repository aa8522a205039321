#include "kelvoran/ui/prices/price_check_controller.h"

#include "kelvoran/base/config.h"
#include "kelvoran/ui/prices/pricebook_controller.h"
#include "kelvoran/ui/quantities/quantity_controller.h"
#include "kelvoran/ui/window/main_window.h"
#include "kelvoran/ui/window/window_toolkit.h"

#include <QDateTime>
#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace kelvoran::ui::price_check_controller {

namespace {

// The dialog; true when "Export missing prices" closed it.
bool show_missing_prices(KelvoranQt& win, const QString& text)
{
    QDialog dialog(&win);
    dialog.setObjectName(QStringLiteral("dlg_missing_prices"));
    dialog.setWindowTitle(QStringLiteral("Missing prices"));
    dialog.setMinimumSize(520, 420);
    auto* layout = new QVBoxLayout(&dialog);
    auto* hint =
        new QLabel(QStringLiteral("No price rule found. Scroll to view all missing rows. \"Export missing "
                                  "prices\" creates an Excel template and opens it automatically. Fill "
                                  "in prices and import via Price Book."),
                   &dialog);
    hint->setWordWrap(true);
    layout->addWidget(hint);
    auto* box = new QPlainTextEdit(&dialog);
    box->setReadOnly(true);
    box->setMinimumHeight(280);
    box->setPlainText(text);
    layout->addWidget(box, 1);
    auto* buttons = new QHBoxLayout;
    auto* export_button = new QPushButton(QStringLiteral("Export missing prices"), &dialog);
    auto* close_button = new QPushButton(QStringLiteral("Close"), &dialog);
    buttons->addWidget(export_button);
    buttons->addStretch(1);
    buttons->addWidget(close_button);
    layout->addLayout(buttons);
    QObject::connect(export_button, &QPushButton::clicked, &dialog, &QDialog::accept);
    QObject::connect(close_button, &QPushButton::clicked, &dialog, &QDialog::reject);
    return win.prompts.run_dialog(dialog) == QDialog::Accepted;
}

} // namespace

QStringList _export_missing_prices(KelvoranQt&, const std::vector<MissingPriceRow>& entries_mat,
                                   const std::vector<MissingPriceRow>& entries_lab)
{
    const QString timestamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd_HHmmss"));
    return write_missing_price_templates(exports_dir(), entries_mat, entries_lab, timestamp);
}

void action_check_prices(KelvoranQt& win)
{
    // Forced: rows built before the last price or take-off change would list prices that are
    // there now as missing.
    guarded_step(win, nullptr, [&win] { win._refresh_budget_views(true); });
    const std::vector<PricedComponent> components = components_to_price(quantity_controller::engine(win));
    MissingPrices missing = collect_missing_prices(components, win._last_budget_evs_rows,
                                                   pricebook_controller::price_lookup(win));
    if (missing.empty()) {
        win.prompts.information(&win, QStringLiteral("Price check"),
                                QStringLiteral("All subcomponents have a price match."));
        return;
    }
    missing.materials = unique_missing_rows(missing.materials);
    missing.labor = unique_missing_rows(missing.labor);
    if (!show_missing_prices(win, missing_prices_text(missing)))
        return;
    QStringList paths;
    try {
        paths = _export_missing_prices(win, missing.materials, missing.labor);
    } catch (const std::exception& failure) {
        win.prompts.critical(&win, QStringLiteral("Missing prices"),
                             QStringLiteral("Export failed:\n") + QString::fromUtf8(failure.what()));
        return;
    }
    if (paths.isEmpty()) {
        win.prompts.information(&win, QStringLiteral("Missing prices"),
                                QStringLiteral("There are no rows to export."));
        return;
    }
    for (const QString& path : paths)
        guarded_step(win, nullptr, [&win, &path] { win._open_file_auto(path); });
}

void connect_controls(KelvoranQt& win)
{
    bind(win, win.act_check_prices, "action_check_prices", [&win] { action_check_prices(win); });
}

} // namespace kelvoran::ui::price_check_controller
