// The Email tab's composer in the real window, offscreen, with 5,000 contacts in 50 groups: its
// refresh after a contact edited in the window's address book (the tree's rows of that group made
// again, the group list, the SMTP summary and the preview; aim: under 50 ms), with nothing changed,
// and after the contacts file changed on disk (read again, every group's rows made again). The
// settings hold no stored token, so no keyring is asked.
//
//   bench/email_composer [runs]

#include "bench_support.h"

#include "kelvoran/base/config.h"
#include "kelvoran/project/contacts_section.h"
#include "kelvoran/services/contacts.h"
#include "kelvoran/services/contacts_file_sync.h"
#include "kelvoran/ui/email/email_composer.h"
#include "kelvoran/ui/window/main_window.h"

#include <QApplication>
#include <QTimer>
#include <QTreeWidget>

#include <cstdio>
#include <cstdlib>

using namespace kelvoran;
using namespace kelvoran::ui;

int main(int argc, char** argv)
{
    const bench::OffscreenHome home;
    QApplication app(argc, argv);
    bench::print_header("email_composer");
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;

    ContactsSection book;
    for (int g = 0; g < 50; ++g) {
        ContactGroup group{QStringLiteral("Group %1").arg(g), {}};
        for (int c = 0; c < 100; ++c)
            group.contacts.push_back(
                {QStringLiteral("Firma %1 OÜ").arg(c), "Mari", QStringLiteral("Kask %1").arg(c),
                 QStringLiteral("mari.%1.%2@example.com").arg(g).arg(c), "+372 5555 5555", "Müüritööd"});
        book.contact_groups.push_back(std::move(group));
    }
    book.smtp_settings = Json::object({{"host", "smtp.example.com"},
                                       {"port", 465},
                                       {"use_ssl", true},
                                       {"username", "estimator@example.com"},
                                       {"password_enc", ""},
                                       {"remember_pass", true}});
    services::save_contacts(book, contacts_file());

    KelvoranQt win;
    win._run_guarded_autosave = [](KelvoranQt&) {};
    win._autosave_timer->stop();
    EmailSendDialog* composer = win.email_widget;
    if (composer == nullptr) {
        std::printf("the composer could not be built\n");
        return 1;
    }
    std::vector<double> times;
    std::vector<double> unchanged;
    std::vector<double> from_disk;
    for (int r = 0; r < runs; ++r) {
        // One contact edited, as the Contacts tab edits it: the book in memory changed, its write
        // handed to the writer.
        win.contacts_section()
            .contact_groups[static_cast<std::size_t>(r) % win.contacts_section().contact_groups.size()]
            .contacts.front()
            .phone = QStringLiteral("+372 5555 %1").arg(r);
        services::ContactsFileSync::of(win).queue_save(win);
        times.push_back(bench::timed([composer] { composer->refresh_from_parent(); }));
        unchanged.push_back(bench::timed([composer] { composer->refresh_from_parent(); }));
        services::ContactsFileSync::of(win).finish();
        // Another program's write of the same book.
        services::save_contacts(win);
        from_disk.push_back(bench::timed([composer] { composer->refresh_from_parent(); }));
    }
    std::printf("composer refresh with nothing changed: median %.1f ms\n", bench::median(unchanged));
    std::printf("composer refresh after the file changed on disk (read again): median %.1f ms\n",
                bench::median(from_disk));
    std::vector<double> loads;
    for (int r = 0; r < runs; ++r)
        loads.push_back(bench::timed([&win] { services::load_contacts(win); }));
    std::printf("of which the address book read (written back only when it would change): median %.1f ms\n",
                bench::median(loads));
    int rows = 0;
    for (int g = 0; g < composer->contacts_tree->topLevelItemCount(); ++g)
        rows += composer->contacts_tree->topLevelItem(g)->childCount();
    std::printf("contacts shown: %d in %d groups\n", rows, composer->contacts_tree->topLevelItemCount());
    std::printf("composer refresh after one contact edited, 5,000 contacts in 50 groups: median %.1f ms, "
                "best %.1f ms of %d "
                "(aim < 50 ms)\n",
                bench::median(times), *std::min_element(times.begin(), times.end()), runs);
    return 0;
}
