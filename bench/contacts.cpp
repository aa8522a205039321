// The address book at size: a contacts CSV of 10,000 rows in 40 groups read into an empty
// address book (file read, decoding, records, groups found by name; aim under 200 ms), a file of
// about 50 MB read whole, and one edit in the Contacts tab of the real window, offscreen, with
// 5,000 contacts in 50 groups: a contact added through the form (the contacts file handed to its
// background writer, the tab and the composer refreshed; aim under 100 ms), and the write itself on
// the writer. The AI help's context figure belongs to its own benchmark.
//
//   bench/contacts [runs]

#include "bench_support.h"

#include "kelvoran/base/config.h"
#include "kelvoran/project/contacts_section.h"
#include "kelvoran/services/contacts.h"
#include "kelvoran/services/contacts_csv.h"
#include "kelvoran/services/contacts_file_sync.h"
#include "kelvoran/ui/contacts/contact_dialogs.h"
#include "kelvoran/ui/contacts/contacts_tab.h"
#include "kelvoran/ui/email/email_composer.h"
#include "kelvoran/ui/widgets/widgets.h"
#include "kelvoran/ui/window/main_window.h"

#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QListWidget>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>
#include <cstdlib>

using namespace kelvoran;
using namespace kelvoran::ui;

namespace {

// groups × per_group contacts with every field filled, notes as given.
std::vector<ContactGroup> address_book(int groups, int per_group, const QString& company_format,
                                       const QString& notes)
{
    std::vector<ContactGroup> book;
    for (int g = 0; g < groups; ++g) {
        ContactGroup group{QStringLiteral("Group %1").arg(g), {}};
        for (int c = 0; c < per_group; ++c)
            group.contacts.push_back({company_format.arg(c), "Mari", QStringLiteral("Kask %1").arg(c),
                                      QStringLiteral("mari.%1.%2@example.com").arg(g).arg(c),
                                      "+372 5555 5555", notes});
        book.push_back(std::move(group));
    }
    return book;
}

} // namespace

int main(int argc, char** argv)
{
    const bench::OffscreenHome home;
    QApplication app(argc, argv);
    bench::print_header("contacts");
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;

    // ---- CSV import --------------------------------------------------------------------------
    const std::vector<ContactGroup> source =
        address_book(40, 250, QStringLiteral("Firma %1, OÜ"), QStringLiteral("Müüritööd \"A\"\nteine rida"));
    QTemporaryDir dir;
    const QString csv_path = dir.filePath("contacts.csv");
    services::write_contacts_csv(source, csv_path);
    std::vector<double> imports;
    int added = 0;
    for (int r = 0; r < runs; ++r) {
        std::vector<ContactGroup> book;
        imports.push_back(bench::timed([&] { added = services::import_contacts_csv(book, csv_path).added; }));
        if (book != source) {
            std::printf("the imported address book differs from the written one\n");
            return 1;
        }
    }
    std::printf(
        "CSV import, %d rows (%.1f MB) into 40 groups: median %.1f ms, best %.1f ms of %d (aim < 200 ms)\n",
        added, static_cast<double>(QFileInfo(csv_path).size()) / 1e6, bench::median(imports),
        *std::min_element(imports.begin(), imports.end()), runs);

    // A file of about 50 MB, read once: it must end, whole, in a few seconds at most.
    {
        const std::vector<ContactGroup> big = address_book(200, 2'200, QStringLiteral("Firma %1, OÜ"),
                                                           QStringLiteral("Müüritööd \"A\"\nteine rida"));
        const QString big_path = dir.filePath("big.csv");
        services::write_contacts_csv(big, big_path);
        std::vector<ContactGroup> book;
        const double ms = bench::timed([&] { added = services::import_contacts_csv(book, big_path).added; });
        std::printf("CSV import, %d rows (%.1f MB): %.0f ms, %s\n", added,
                    static_cast<double>(QFileInfo(big_path).size()) / 1e6, ms,
                    book == big ? "every contact back" : "CONTACTS DIFFER");
        QFile::remove(big_path);
    }

    // ---- One Contacts tab edit -------------------------------------------------------------
    ContactsSection book;
    book.contact_groups = address_book(50, 100, QStringLiteral("Firma %1 OÜ"), QStringLiteral("Müüritööd"));
    services::save_contacts(book, contacts_file());
    KelvoranQt win;
    win._run_guarded_autosave = [](KelvoranQt&) {};
    win._autosave_timer->stop();
    ContactsTab* tab = contacts_controller::contacts_tab(win);
    if (tab == nullptr) {
        std::printf("the Contacts tab could not be built\n");
        return 1;
    }
    tab->contacts_group_list->setCurrentRow(0);
    win.prompts.run_dialog = [](QDialog& dialog) {
        auto& form = dynamic_cast<ContactEditDialog&>(dialog);
        form.edit_email->setText(QStringLiteral("new@example.com"));
        return int(QDialog::Accepted);
    };
    services::ContactsFileSync& file_sync = services::ContactsFileSync::of(win);
    std::vector<double> edits;
    std::vector<double> writes;
    for (int r = 0; r < runs; ++r) {
        edits.push_back(bench::timed([&win] { contacts_controller::add_contact(win); }));
        writes.push_back(bench::timed([&file_sync] { file_sync.finish(); }));
    }
    {
        // What the writer left is what a write of the same book at once gives.
        const auto read_all = [](const QString& path) {
            QFile file(path);
            return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
        };
        const QByteArray behind = read_all(contacts_file());
        services::save_contacts(win);
        if (behind.isEmpty() || behind != read_all(contacts_file())) {
            std::printf("the background write differs from a write at once\n");
            return 1;
        }
    }
    std::vector<double> saves;
    std::vector<double> tab_refreshes;
    std::vector<double> composer_refreshes;
    for (int r = 0; r < runs; ++r) {
        saves.push_back(bench::timed([&win, &file_sync] { file_sync.save_or_throw(win); }));
        tab_refreshes.push_back(bench::timed([&win] { contacts_controller::refresh_contacts_tab(win); }));
        composer_refreshes.push_back(bench::timed([&win] { win.email_widget->refresh_from_parent(); }));
    }
    std::size_t total = 0;
    for (const ContactGroup& g : win.contacts_section().contact_groups)
        total += g.contacts.size();
    std::printf("Contacts tab edit (add a contact: file handed to its writer, tab and composer refreshed), "
                "%zu contacts: "
                "median %.1f ms, best %.1f ms of %d (aim < 100 ms)\n",
                total, bench::median(edits), *std::min_element(edits.begin(), edits.end()), runs);
    std::printf("  the write left to the writer after an edit: median %.1f ms (off the GUI thread)\n",
                bench::median(writes));
    std::printf(
        "  apart: file written at once %.1f ms, tab refilled %.1f ms, composer refreshed %.1f ms (medians)\n",
        bench::median(saves), bench::median(tab_refreshes), bench::median(composer_refreshes));
    return 0;
}
