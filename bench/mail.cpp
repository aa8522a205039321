// E-mail figures against a loopback SMTP peer (TLS from the first byte, started here):
//  - 50 messages of 200 KB in one batch through send_messages, beside a bare libcurl loop that
//    uploads the same bytes over one reused handle; aim: within 1.5 times the bare loop, with one
//    connection and one login for the batch;
//  - one message with a 20 MB attachment built; aim: under 150 ms, memory growth under twice its
//    encoded size;
//  - the address book of 5,000 contacts in 50 groups loaded (read, checked, written back).
// Run from the build folder: bench/mail [runs]

#include "bench_support.h"
#include "kelvoran/project/project_state.h"
#include "kelvoran/services/contacts.h"
#include "kelvoran/services/emailer.h"
#include "kelvoran/services/mime_message.h"
#include "mail_test_servers.h"

#include <QRandomGenerator>

#include <curl/curl.h>

#include <cstdlib>
#include <cstring>

using namespace kelvoran::services;

namespace {

// The field is given with its colon, so that a number is the first word left after the cut:
// "VmRSS:   51200 kB" gives 51200. Returns -1 when the file cannot be opened, as on a system
// without /proc, or has no such line.
long status_kb(const char* field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith(field))
            return line.mid(static_cast<qsizetype>(std::strlen(field))).trimmed().split(' ').first().toLong();
    }
    return -1;
}

// On Linux, writing 5 here sets the peak resident size (VmHWM) back to the current size, so that a
// later reading covers just the work in between. If the file cannot be opened, the old peak stays.
void reset_peak_memory()
{
    QFile refs(QStringLiteral("/proc/self/clear_refs"));
    if (refs.open(QIODevice::WriteOnly))
        refs.write("5");
}

// The fixed seed gives the same bytes on each call, so runs can be compared. Whole 4-byte words
// are filled: a size of 10 would leave the last 2 bytes zero, but the sizes used here divide by 4.
QByteArray random_bytes(qsizetype size)
{
    QByteArray bytes(size, '\0');
    QRandomGenerator generator(42);
    generator.fillRange(reinterpret_cast<quint32*>(bytes.data()), static_cast<qsizetype>(size / 4));
    return bytes;
}

// The read position of one message during its transfer. The bytes are borrowed and must outlive
// that transfer.
struct Upload
{
    const QByteArray* bytes;
    qsizetype offset;
};

// libcurl calls this until it returns 0, which marks the end of the message. With a 65,536-byte
// buffer, 150,000 bytes go out as 65,536, 65,536 and 18,928, then 0.
size_t read_upload(char* buffer, size_t size, size_t count, void* user)
{
    auto* upload = static_cast<Upload*>(user);
    const size_t n = std::min(size * count, static_cast<size_t>(upload->bytes->size() - upload->offset));
    std::memcpy(buffer, upload->bytes->constData() + upload->offset, n);
    upload->offset += static_cast<qsizetype>(n);
    return n;
}

// Claims the whole block as handled; a smaller count would make libcurl fail the transfer. Without
// a write function the data would go to standard output.
size_t discard(char*, size_t size, size_t count, void*)
{
    return size * count;
}

// The yardstick: libcurl alone, one handle, the same messages to the same peer.
bool bare_loop(int port, const QString& ca, const std::vector<MailMessage>& messages)
{
    // libcurl keeps the connection in the handle, so later messages can go without a new handshake
    // and login.
    CURL* h = curl_easy_init();
    const std::string url = "smtps://localhost:" + std::to_string(port);
    const std::string ca_file = ca.toStdString();
    curl_easy_setopt(h, CURLOPT_URL, url.c_str());
    // The peer's certificate is verified against this file, the same one send_messages gets in its
    // options.
    curl_easy_setopt(h, CURLOPT_CAINFO, ca_file.c_str());
    curl_easy_setopt(h, CURLOPT_USERNAME, "user");
    curl_easy_setopt(h, CURLOPT_PASSWORD, "secret");
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, discard);
    curl_easy_setopt(h, CURLOPT_MAIL_FROM, "<sender@example.com>");
    bool ok = true;
    for (std::size_t i = 0; i < messages.size() && ok; ++i) {
        // Counts from 1 to match the addresses main puts into the messages: index 0 goes to rcpt1.
        const std::string rcpt = "<rcpt" + std::to_string(i + 1) + "@example.com>";
        curl_slist* list = curl_slist_append(nullptr, rcpt.c_str());
        // A fresh position for each message. It lives for this pass of the loop, so READDATA has
        // to be set again each time.
        Upload upload{&messages[i].bytes(), 0};
        curl_easy_setopt(h, CURLOPT_MAIL_RCPT, list);
        curl_easy_setopt(h, CURLOPT_UPLOAD, 1L);
        curl_easy_setopt(h, CURLOPT_READFUNCTION, read_upload);
        curl_easy_setopt(h, CURLOPT_READDATA, &upload);
        // The option is read as a variadic argument, so the value must have exactly the type
        // curl_off_t.
        curl_easy_setopt(h, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(messages[i].bytes().size()));
        ok = curl_easy_perform(h) == CURLE_OK;
        // libcurl does not copy the recipient list. It must live through the transfer, and the
        // handle has to let go of it before it is freed. Both steps also run after a failed
        // transfer, which then ends the loop through ok.
        curl_easy_setopt(h, CURLOPT_MAIL_RCPT, nullptr);
        curl_slist_free_all(list);
    }
    curl_easy_cleanup(h);
    return ok;
}

} // namespace

int main(int argc, char** argv)
{
    bench::print_header("mail");
    // At least one run, since the best times start at 1e300 and encoded at 0, which is later a
    // divisor.
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;

    // 20 MB attachment: build time and memory.
    {
        // The data and the content are made before the loop, so their memory belongs to the
        // baseline and not to the growth.
        const QByteArray data = random_bytes(20 << 20);
        MailContent content;
        content.from = {"Estimator", "sender@example.com"};
        content.to = {{"Supplier", "supplier@example.com"}};
        content.subject = "Hinnapäring";
        content.text = "Tere,\n\npalun hinnapakkumist.\n";
        content.attachments.push_back({"eelarve.xlsx", "application/octet-stream", data, {}});
        double best = 1e300;
        qsizetype encoded = 0;
        long growth_kb = 0;
        for (int r = 0; r < runs; ++r) {
            // The order matters: reset the peak, read the current size, build, then read the peak.
            // That also catches buffers already freed when the build returns.
            reset_peak_memory();
            const long before = status_kb("VmRSS:");
            const auto start = bench::Clock::now();
            const MailMessage message = build_mail_message(content);
            best = std::min(best, bench::ms_since(start));
            // Time keeps its best run, but memory its worst, so one costly build is enough to
            // show.
            growth_kb = std::max(growth_kb, status_kb("VmHWM:") - before);
            encoded = message.bytes().size();
        }
        // Growth is in KB and encoded in bytes, hence the factor 1024: 51,200 KB against
        // 28,000,000 bytes is 1.87.
        std::printf(
            "20 MB attachment: built in %.1f ms (best of %d; aim < 150 ms), encoded %.1f MB, peak memory "
            "growth %.1f MB = %.2f x encoded (aim < 2)\n",
            best, runs, encoded / 1048576.0, growth_kb / 1024.0, growth_kb * 1024.0 / encoded);
    }

    // The address book.
    {
        // Holds both the contacts file and the vault's key, and is removed with them at the end of
        // the block.
        QTemporaryDir dir;
        const QString path = dir.filePath("Morvalen_contacts.json");
        kelvoran::ContactsSection book;
        for (int g = 0; g < 50; ++g) {
            kelvoran::ContactGroup group{QStringLiteral("Group %1").arg(g), {}};
            // Company and person repeat from group to group; the address carries both the group
            // and the contact number and so is unique.
            for (int c = 0; c < 100; ++c)
                group.contacts.push_back(
                    {QStringLiteral("Firma %1 OÜ").arg(c), "Mari", QStringLiteral("Kask %1").arg(c),
                     QStringLiteral("mari.%1.%2@example.com").arg(g).arg(c), "+372 5555 5555", "Müüritööd"});
            book.contact_groups.push_back(std::move(group));
        }
        save_contacts(book, path);
        PasswordVault vault(PasswordVaultOptions{false, dir.filePath("key")});
        // Each run loads into a new, empty section, so no run starts with the contacts of the one
        // before.
        const double ms = bench::best_ms(runs, [&] {
            kelvoran::ContactsSection loaded;
            load_contacts(loaded, vault, path);
        });
        std::printf(
            "address book of 5,000 contacts in 50 groups: loaded and written back in %.1f ms (best of %d)\n",
            ms, runs);
    }

    // The batch.
    const QString missing = kelvoran::test::mail_servers_missing();
    QString error;
    const kelvoran::test::TestCertificates* certs = kelvoran::test::test_certificates(&error);
    // A missing test peer or certificate is not a failure: the two figures above are already
    // printed, so the program ends with 0.
    if (!missing.isEmpty() || certs == nullptr) {
        std::printf("batch: skipped (%s)\n", qPrintable(missing.isEmpty() ? error : missing));
        return 0;
    }
    std::vector<MailMessage> messages;
    for (int i = 1; i <= 50; ++i) {
        MailContent content;
        content.from = {"", "sender@example.com"};
        content.to = {{"", QStringLiteral("rcpt%1@example.com").arg(i)}};
        content.subject = QStringLiteral("Message %1").arg(i);
        content.text = "See attachment.";
        // 153,600 raw bytes become 204,800 characters in base64, which gives the message size of
        // about 200 KB.
        content.attachments.push_back({"part.bin", "application/octet-stream", random_bytes(150 << 10), {}});
        messages.push_back(build_mail_message(content));
    }
    qint64 total = 0;
    for (const MailMessage& m : messages)
        total += m.bytes().size();
    double ours = 1e300;
    double bare = 1e300;
    int connections = 0;
    int logins = 0;
    for (int r = 0; r < runs; ++r) {
        // A new server for each run, so its counts cover one batch; it is up before the clock
        // starts.
        auto server = kelvoran::test::SmtpTestServer::scripted({{"tls", "implicit"}}, *certs);
        if (!server->running()) {
            std::printf("batch: skipped (%s)\n", qPrintable(server->error()));
            return 0;
        }
        SendOptions options;
        options.ca_file = certs->ca;
        const auto start = bench::Clock::now();
        const int sent =
            send_messages("localhost", server->port(), true, "user", "secret", messages, 60.0, options);
        ours = std::min(ours, bench::ms_since(start));
        // Overwritten on each run, so the counts printed at the end come from the last one.
        connections = server->count("CONNECT");
        logins = server->count("AUTH");
        if (sent != 50)
            std::printf("batch: only %d sent\n", sent);
        // The bare loop gets a server of its own, which keeps its connection and login out of the
        // counts above. Its time includes setting up the handle and the first handshake.
        auto yardstick = kelvoran::test::SmtpTestServer::scripted({{"tls", "implicit"}}, *certs);
        bare = std::min(bare, bench::timed([&] {
                            if (!bare_loop(yardstick->port(), certs->ca, messages))
                                std::printf("bare loop failed\n");
                        }));
    }
    // The ratio compares the best of each side, which may come from different runs: 300 ms against
    // 240 ms prints 1.25.
    std::printf(
        "batch of 50 messages, %.1f MB: send_messages %.1f ms, bare libcurl loop %.1f ms, ratio %.2f (aim "
        "< 1.5); the server saw %d connection(s) and %d login(s)\n",
        total / 1048576.0, ours, bare, ours / bare, connections, logins);
    return 0;
}
