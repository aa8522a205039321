// What a bid request costs outside the SMTP work, on a budget of 2,000 chosen lines under a code tree
// (1, 11, 117 over ten-digit leaves): the package rows a sent request makes (code order, parents,
// group rows, hierarchy), the supplier's "Codes" workbook written and read back (yardstick 300 ms),
// and the Procurement tab's list of 500 packages (order, groups, cards with their recipients
// normalised; yardstick 50 ms). Prints medians.
//
// Run from the build folder: bench/bid_request [lines] [runs]

#include "kelvoran/exports/bid_attachments.h"
#include "kelvoran/procurement/bid_packages.h"
#include "bench_support.h"

#include <QDateTime>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>
#include <vector>

using namespace kelvoran;

namespace {

// Lines spread over ten top groups, a hundred second-level groups and a thousand third-level codes.
std::vector<Json> chosen_lines(int count)
{
    std::vector<Json> lines;
    lines.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        const int group = 100 + (i * 7) % 900;
        const QString code = QString::number(group) + QString::number(1000000 + i).right(7);
        lines.push_back(Json{{"code", code.toStdString()},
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
            p["deadline"] = QDateTime(QDate(2030, 1 + i % 12, 1 + i % 28), QTime(12, 0)).toString("yyyy-MM-dd HH:mm").toStdString();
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

} // namespace

int main(int argc, char** argv)
{
    const int count = argc > 1 ? std::max(10, std::atoi(argv[1])) : 2000;
    const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 9;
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
    std::printf("package rows from %d lines: %.1f ms (%zu rows with groups)\n", count, bench::median(rows_ms), rows_made);
    std::printf("supplier workbook of %d lines: %.1f ms (yardstick 300)\n", count, bench::median(workbook_ms));
    std::printf("list of 500 packages (order, groups, cards): %.1f ms (yardstick 50)\n", bench::median(list_ms));
    return 0;
}
