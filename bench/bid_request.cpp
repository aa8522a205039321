// What a bid request costs outside the SMTP work, on a budget of 2,000 chosen lines under a code tree
// (1, 11, 117 over ten-digit leaves): the package rows a sent request makes (code order, parents,
// group rows, hierarchy), the supplier's "Codes" workbook written and read back (yardstick 300 ms),
// and the Procurement tab's list of 500 packages (order, groups, cards with their recipients
// normalised; yardstick 50 ms). Prints medians.
//
// Then the real window, offscreen, on the synthetic project (10,000 measurements over 2,000 items,
// 25 PDFs of four pages each): the Email tab's summary tree built (yardstick 100 ms) and its root
// checked (50 ms); the viewer ZIP of lines on 5 of the 100 pages (2 s), split into what is copied on
// the GUI thread and what the worker writes; the longest time the GUI thread is busy during one
// Send of both generated files (yardstick 100 ms; measured as bench/gui_stall does, a zero-interval
// timer marking each turn of the event loop; the server at 127.0.0.1:1 refuses, so the send ends at
// the connection once everything is built, unless the mail tests' aiosmtpd peer can run on
// 127.0.0.1, which then takes the messages); and the memory a send of 20 messages with a 20 MB
// attachment of the user's adds (yardstick three times the encoded attachment), to that peer.
//
// Run from the build folder: bench/bid_request [lines] [runs] [--core]

#include "bench_support.h"
#include "kelvoran/exports/bid_attachment_job.h"
#include "kelvoran/exports/bid_attachments.h"
#include "kelvoran/procurement/bid_packages.h"
#include "kelvoran/project/contacts_section.h"
#include "kelvoran/project/project_lists_section.h"
#include "kelvoran/project/session_section.h"
#include "kelvoran/project/takeoff_section.h"
#include "kelvoran/services/contacts.h"
#include "kelvoran/ui/budget/budget_controller.h"
#include "kelvoran/ui/email/email_composer.h"
#include "kelvoran/ui/window/main_window.h"
#include "mail_test_servers.h"
#include "synthetic_project.h"

#include <QApplication>
#include <QCheckBox>
#include <QDateTime>
#include <QFile>
#include <QPushButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeWidget>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>
#include <vector>

using namespace kelvoran;
using namespace kelvoran::ui;

namespace {

// Lines spread over ten top groups, a hundred second-level groups and a thousand third-level codes.
std::vector<Json> chosen_lines(int count)
{
    std::vector<Json> lines;
    lines.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        const int group = 100 + (i * 7) % 900;
        const QString code = QString::number(group) + QString::number(1000000 + i).right(7);
        lines.push_back(Json{
            {"code", code.toStdString()},
            {"name", QStringLiteral("Line %1 - %2 m2").arg(i).arg(10 + i % 50).toStdString()},
            {"label", QStringLiteral("%1 Line %2 - %3 m2").arg(code).arg(i).arg(10 + i % 50).toStdString()},
            {"quantity", 10.0 + i % 50},
            {"unit", "m2"},
            {"measurement_ids", Json::array({i})}});
    }
    return lines;
}

std::vector<Json> packages(int count)
{
    std::vector<Json> out;
    for (int i = 0; i < count; ++i) {
        Json p = Json::object();
        p["id"] = QString::number(i).rightJustified(32, QLatin1Char('0')).toStdString();
        p["name"] = QStringLiteral("Package %1").arg(i).toStdString();
        p["group"] = i % 3 == 0 ? "" : (i % 3 == 1 ? "Seinad" : "Viimistlused");
        if (i % 4 != 0)
            p["deadline"] = QDateTime(QDate(2030, 1 + i % 12, 1 + i % 28), QTime(12, 0))
                                .toString("yyyy-MM-dd HH:mm")
                                .toStdString();
        Json recipients = Json::array();
        Json contacts = Json::array();
        for (int r = 0; r < 5; ++r) {
            const std::string email = QStringLiteral("supplier%1@example.com").arg(i * 5 + r).toStdString();
            recipients.push_back(email);
            contacts.push_back(Json{{"company", "Supplier"}, {"email", email}});
        }
        p["recipients"] = recipients;
        p["recipient_contacts"] = contacts;
        p["rows"] = Json::array();
        for (int r = 0; r < 20; ++r)
            p["rows"].push_back(Json{{"code", "1170000001"}, {"row_type", "leaf"}});
        p["offers"] = Json::array({Json::object()});
        out.push_back(std::move(p));
    }
    return out;
}

// A figure of /proc/self/status in kB ("VmRSS", "VmHWM"); 0 where there is none.
long status_kb(const std::string& field)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(field + ":", 0) == 0)
            return std::atol(line.c_str() + field.size() + 1);
    return 0;
}

// Starts the peak resident size afresh (Linux: "5" into clear_refs).
void reset_peak()
{
    std::ofstream("/proc/self/clear_refs") << "5";
}

void uncheck_all(QTreeWidget& tree)
{
    for (int i = 0; i < tree.topLevelItemCount(); ++i)
        tree.topLevelItem(i)->setCheckState(0, Qt::Unchecked);
}

int leaf_count(const QTreeWidgetItem* item)
{
    if (item->childCount() == 0)
        return 1;
    int count = 0;
    for (int i = 0; i < item->childCount(); ++i)
        count += leaf_count(item->child(i));
    return count;
}

// The longest gap between two turns of the event loop from start() until done() holds.
double longest_gap_ms(QApplication& app, const std::function<void()>& start,
                      const std::function<bool()>& done)
{
    using Clock = std::chrono::steady_clock;
    double longest = 0.0;
    Clock::time_point last = Clock::now();
    QTimer ticker;
    ticker.setInterval(0);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        const Clock::time_point now = Clock::now();
        longest = std::max(longest, std::chrono::duration<double, std::milli>(now - last).count());
        last = now;
    });
    ticker.start();
    QTimer::singleShot(0, [&] {
        last = Clock::now();
        start();
        const Clock::time_point now = Clock::now();
        longest = std::max(longest, std::chrono::duration<double, std::milli>(now - last).count());
        last = now;
    });
    const Clock::time_point begin = Clock::now();
    app.processEvents();
    while (!done() && std::chrono::duration<double>(Clock::now() - begin).count() < 120.0)
        app.processEvents(QEventLoop::AllEvents, 5);
    ticker.stop();
    return longest;
}

int window_figures(QApplication& app, int runs)
{
    QStringList boxes;
    KelvoranQt win;
    win._run_guarded_autosave = [](KelvoranQt&) {};
    win._autosave_timer->stop();
    auto record = [&boxes](QWidget*, const QString& title, const QString& text) {
        boxes << title + ": " + text;
    };
    win.prompts.information = record;
    win.prompts.warning = record;
    win.prompts.critical = record;
    win.prompts.question = [&boxes](QWidget*, const QString& title, const QString& text,
                                    QMessageBox::StandardButtons, QMessageBox::StandardButton) {
        boxes << title + ": " + text;
        return QMessageBox::Yes;
    };
    // 25 PDFs of four pages; two of three items are areas, which give the tree its 2,000 lines.
    bench::build_paged_project(win, 10000, 3000);
    // The take-off came in behind the window's back: its budget must know it changed.
    budget_controller::note_budget_inputs_changed(win);
    win.lists_section().project_info["user_email"] = "estimator@example.com";
    win.contacts_section().smtp_settings = Json{{"host", "127.0.0.1"},  {"port", 1},
                                                {"use_ssl", true},      {"username", "user"},
                                                {"password", "secret"}, {"remember_pass", false}};
    std::unique_ptr<test::SmtpTestServer> server;
    QString why_not = test::mail_servers_missing();
    const test::TestCertificates* certs = why_not.isEmpty() ? test::test_certificates(&why_not) : nullptr;
    if (certs != nullptr) {
        server = test::SmtpTestServer::aiosmtpd(QStringLiteral("implicit"), *certs);
        if (server->running())
            win.contacts_section().smtp_settings["host"] = "localhost",
            win.contacts_section().smtp_settings["port"] = server->port();
        else
            why_not = server->error();
    }
    std::printf("SMTP peer: %s\n",
                server && server->running()
                    ? "aiosmtpd on 127.0.0.1 (implicit TLS)"
                    : ("none, 127.0.0.1:1 refuses (" + why_not.left(100) + ")").toUtf8().constData());
    win.show();
    app.processEvents();
    EmailSendDialog* composer = win.email_widget;
    if (composer == nullptr) {
        std::printf("the composer could not be built\n");
        return 1;
    }
    if (certs != nullptr)
        composer->smtp_ca_file = certs->ca;

    // The tree is built on a worker: each figure runs until it is filled.
    const auto populate = [&] {
        composer->_populate_summary_tree();
        while (composer->summary_tree_building())
            app.processEvents(QEventLoop::AllEvents, 5);
    };
    // The tab shown for the first time builds its lists.
    const double shown_ms = bench::timed([&] {
        win.tabs->setCurrentWidget(win.tab_email);
        app.processEvents();
        while (composer->summary_tree_building())
            app.processEvents(QEventLoop::AllEvents, 5);
    });
    // Every item with one sub-component of its own, as the synthetic project has them.
    std::vector<double> with_sub_ms;
    for (int r = 0; r < std::max(1, runs / 3); ++r)
        with_sub_ms.push_back(bench::timed(populate));
    int sub_lines = 0;
    for (int i = 0; i < composer->summary_tree->topLevelItemCount(); ++i)
        sub_lines += leaf_count(composer->summary_tree->topLevelItem(i));
    std::printf("Email tab first shown (phases, tree, sub-components): %.1f ms\n", shown_ms);
    std::printf("summary tree of %d lines, each item with a sub-component: %.1f ms\n", sub_lines,
                bench::median(with_sub_ms));
    // Lines of items, not of their sub-components: each line names its measurements.
    for (Item& item : win.takeoff_section().items)
        item.subcomponents.clear();
    std::vector<double> tree_ms, root_ms, roots_ms;
    int root_lines = 0;
    for (int r = 0; r < runs; ++r) {
        tree_ms.push_back(bench::timed(populate));
        // The root with the most lines, then all of them.
        QTreeWidgetItem* root = nullptr;
        for (int i = 0; i < composer->summary_tree->topLevelItemCount(); ++i) {
            QTreeWidgetItem* top = composer->summary_tree->topLevelItem(i);
            if (root == nullptr || leaf_count(top) > leaf_count(root))
                root = top;
        }
        if (root == nullptr)
            break;
        root_lines = leaf_count(root);
        root_ms.push_back(bench::timed([&] { root->setCheckState(0, Qt::Checked); }));
        uncheck_all(*composer->summary_tree);
        roots_ms.push_back(bench::timed([&] {
            for (int i = 0; i < composer->summary_tree->topLevelItemCount(); ++i)
                composer->summary_tree->topLevelItem(i)->setCheckState(0, Qt::Checked);
        }));
        uncheck_all(*composer->summary_tree);
    }
    int lines = 0;
    for (int i = 0; i < composer->summary_tree->topLevelItemCount(); ++i)
        lines += leaf_count(composer->summary_tree->topLevelItem(i));
    std::printf("summary tree of %d lines (%d roots): %.1f ms (yardstick 100)\n", lines,
                composer->summary_tree->topLevelItemCount(), bench::median(tree_ms));
    std::printf(
        "a root of %d lines checked (propagation, preview): %.1f ms (yardstick 50); every root one after "
        "another: %.1f ms\n",
        root_lines, bench::median(root_ms), bench::median(roots_ms));

    // Five lines of items whose measurements lie on five different pages (items 0 to 4: PDFs 1 to 5,
    // page 1), as "Pick items…" lists them.
    std::vector<Json> entries;
    std::vector<int> ids;
    std::set<std::pair<QString, int>> pages;
    for (int k = 0; k < 5; ++k) {
        const Item& item = win.takeoff_section().items[static_cast<std::size_t>(k)];
        Json line_ids = Json::array();
        for (const Measurement& m : win.takeoff_section().measurements)
            if (m.item_idx == k) {
                line_ids.push_back(m.id);
                ids.push_back(m.id);
                pages.insert({m.pdf_path, m.page_index});
            }
        entries.push_back(Json{{"label", (item.evs_code + QLatin1Char(' ') + item.name).toStdString()},
                               {"code", item.evs_code.toStdString()},
                               {"name", item.name.toStdString()},
                               {"item_idx", k},
                               {"measurement_ids", line_ids},
                               {"quantity", 12.5},
                               {"unit", "m2"}});
    }
    auto pick_entries = [&] {
        composer->summary_tree->clear();
        auto* top = new QTreeWidgetItem(composer->summary_tree, {QStringLiteral("Selected items")});
        top->setFlags(top->flags() | Qt::ItemIsUserCheckable);
        for (const Json& entry : entries) {
            auto* row = new QTreeWidgetItem(top, {json_string(entry, "label")});
            row->setFlags(row->flags() | Qt::ItemIsUserCheckable);
            // The picker's form of a line: its JSON beside the row.
            row->setData(0, Qt::UserRole + 10, QString::fromStdString(dump_json(entry, -1)));
            row->setCheckState(0, Qt::Checked);
        }
        top->setCheckState(0, Qt::Checked);
    };
    std::vector<double> copy_ms, write_ms;
    qint64 zip_size = 0;
    QString failure;
    for (int r = 0; r < std::max(3, runs / 3); ++r) {
        std::shared_ptr<BidAttachmentJob> job;
        copy_ms.push_back(
            bench::timed([&] { job = composer->_bid_attachment_job(ids, entries, false, true); }));
        std::atomic<bool> stop{false};
        BidAttachmentResult result;
        write_ms.push_back(bench::timed([&] { result = prepare_bid_attachments(*job, stop); }));
        failure = result.error_text;
        if (!result.paths.isEmpty())
            zip_size = QFileInfo(result.paths.front()).size();
        for (const QString& path : result.paths)
            remove_bid_attachment_folder(path);
    }
    if (!failure.isEmpty())
        std::printf("viewer ZIP failed: %s\n", failure.toUtf8().constData());
    std::printf("viewer ZIP of %zu lines on %zu of 100 pages: %.1f ms copied on the GUI thread (first %.1f), "
                "%.1f ms written on the worker (first %.1f), %.0f kB (yardstick 2000 ms in all)\n",
                entries.size(), pages.size(), bench::median(copy_ms), copy_ms.front(),
                bench::median(write_ms), write_ms.front(), zip_size / 1024.0);

    // One Send with both files to two contacts.
    ContactsSection book;
    ContactGroup group{QStringLiteral("Suppliers"), {}};
    for (int c = 0; c < 20; ++c)
        group.contacts.push_back({QStringLiteral("Firma %1").arg(c), "Mari", "Kask",
                                  QStringLiteral("mari.%1@example.com").arg(c), "", ""});
    win.contacts_section().contact_groups = {group};
    services::save_contacts_or_throw(win);
    auto check_contacts = [&](int count) {
        composer->_populate_contacts_tree();
        QTreeWidgetItem* top = composer->contacts_tree->topLevelItem(0);
        for (int c = 0; c < top->childCount(); ++c)
            top->child(c)->setCheckState(0, c < count ? Qt::Checked : Qt::Unchecked);
    };
    auto send_done = [&] { return composer->_email_send_thread == nullptr; };
    std::vector<double> stall_ms;
    for (int r = 0; r < std::max(3, runs / 3); ++r) {
        check_contacts(2);
        pick_entries();
        composer->chk_attach_excel->setChecked(true);
        composer->chk_attach_viewer->setChecked(true);
        boxes.clear();
        stall_ms.push_back(longest_gap_ms(
            app, [&] { composer->btn_send->click(); }, send_done));
    }
    std::printf(
        "GUI thread busy during one Send of both files to 2 contacts: longest %.1f ms (median of %zu; "
        "yardstick 100)\n",
        bench::median(stall_ms), stall_ms.size());
    std::printf("  the send ended with: %s\n", boxes.join(" | ").left(160).toUtf8().constData());
    {
        check_contacts(2);
        pick_entries();
        composer->chk_attach_excel->setChecked(true);
        composer->chk_attach_viewer->setChecked(true);
        win.session_section()._budget_dirty = true;
        const double dirty = longest_gap_ms(
            app, [&] { composer->btn_send->click(); }, send_done);
        std::printf(
            "  the same with the budget marked out of date (rebuilt on the GUI thread first): %.1f ms\n",
            dirty);
    }

    // 20 messages with a 20 MB attachment of the user's.
    QTemporaryDir folder;
    const QString big = folder.filePath(QStringLiteral("drawings.bin"));
    {
        QFile file(big);
        file.open(QIODevice::WriteOnly);
        QByteArray chunk(1 << 20, '\0');
        for (int i = 0; i < 20; ++i) {
            for (char& c : chunk)
                c = static_cast<char>(random());
            file.write(chunk);
        }
    }
    composer->manual_attachments = {big};
    composer->chk_attach_excel->setChecked(false);
    composer->chk_attach_viewer->setChecked(false);
    check_contacts(20);
    pick_entries();
    app.processEvents();
    const long before_kb = status_kb("VmRSS");
    reset_peak();
    boxes.clear();
    const double big_stall = longest_gap_ms(
        app, [&] { composer->btn_send->click(); }, send_done);
    const long peak_kb = status_kb("VmHWM");
    const double encoded_mb = 20.0 * 4.0 / 3.0 * 78.0 / 76.0;
    std::printf(
        "20 messages with a 20 MB attachment: memory grew %.0f MB at its peak = %.1f times the encoded "
        "attachment (%.1f MB; yardstick 3); GUI thread longest busy %.1f ms\n",
        (peak_kb - before_kb) / 1024.0, (peak_kb - before_kb) / 1024.0 / encoded_mb, encoded_mb, big_stall);
    std::printf("  the send ended with: %s\n", boxes.join(" | ").left(160).toUtf8().constData());
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    const bench::OffscreenHome home;
    QApplication app(argc, argv);
    const int count = argc > 1 ? std::max(10, std::atoi(argv[1])) : 2000;
    const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 9;
    const bool core_only = argc > 3 && std::string(argv[3]) == "--core";
    bench::print_header("bid_request");

    const std::vector<Json> lines = chosen_lines(count);
    std::vector<double> rows_ms, workbook_ms, list_ms;
    std::size_t rows_made = 0;
    QTemporaryDir folder;
    for (int i = 0; i < runs; ++i) {
        rows_ms.push_back(bench::timed([&] {
            rows_made = procurement::_package_rows_from_entries(lines, procurement::GroupNames{}).size();
        }));
        const QString path = folder.filePath(QStringLiteral("bid_%1_budget.xlsx").arg(i));
        workbook_ms.push_back(bench::timed([&] { write_supplier_budget_workbook(path, lines, {}, "EUR"); }));
        std::vector<Json> listed = packages(500);
        const QDateTime now = QDateTime::currentDateTime();
        list_ms.push_back(bench::timed([&] {
            for (const procurement::PackageBucket& bucket : procurement::_grouped_entries(listed))
                for (std::size_t index : bucket.packages)
                    (void)procurement::package_card(listed[index], now);
        }));
    }
    std::printf("package rows from %d lines: %.1f ms (%zu rows with groups)\n", count, bench::median(rows_ms),
                rows_made);
    std::printf("supplier workbook of %d lines: %.1f ms (yardstick 300)\n", count,
                bench::median(workbook_ms));
    std::printf("list of 500 packages (order, groups, cards): %.1f ms (yardstick 50)\n",
                bench::median(list_ms));
    if (core_only)
        return 0;
    return window_figures(app, runs);
}
