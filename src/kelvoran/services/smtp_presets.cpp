/*
 * Keeps a fixed table of mail providers and looks entries up by host alone or by host, port and
 * SSL flag together. Positions in the table carry meaning: matching_smtp_preset returns one,
 * smtp_security_hint takes one, and 0 stands for "Custom". The table is built on first use and not
 * changed afterwards, so references and pointers into it stay valid.
 */
#include "kelvoran/services/smtp_presets.h"

namespace kelvoran::services {

const std::vector<SmtpPreset>& smtp_presets()
{
    // "Custom" has to stay first, as 0 is the answer for no match. Hosts are written in lower case
    // because smtp_preset_for_host lowers only the text it is given.
    static const std::vector<SmtpPreset> presets = {
        {"Custom", {}, 0, true, {}, {}},
        {"Zone.ee", "smtp.zone.eu", 465, true,
         "Username is the full email address. If logins were rate-limited, wait before testing again.",
         "Zone.ee (smtp.zone.eu): use port 465 with SSL enabled, or port 587 with SSL disabled."},
        {"Veebimajutus.ee", "mail.veebimajutus.ee", 465, true, "Use the mailbox email address and password.",
         "Veebimajutus.ee (mail.veebimajutus.ee): also try port 587 with SSL disabled so that STARTTLS is "
         "used."},
        {"Gmail", "smtp.gmail.com", 465, true, "Google accounts usually require an app password.", {}},
        {"Outlook / Microsoft 365",
         "smtp.office365.com",
         587,
         false,
         "Uses STARTTLS. SMTP AUTH must be enabled for the mailbox.",
         {}},
        {"Yahoo", "smtp.mail.yahoo.com", 465, true, "Yahoo accounts usually require an app password.", {}},
        {"iCloud",
         "smtp.mail.me.com",
         587,
         false,
         "Uses STARTTLS. Use the full iCloud email address and an app-specific password.",
         {}},
        {"SendGrid",
         "smtp.sendgrid.net",
         587,
         false,
         "Uses STARTTLS. Username is apikey and password is the API key.",
         {}},
        {"Mailgun",
         "smtp.mailgun.org",
         587,
         false,
         "Uses STARTTLS. Use the SMTP credentials for the sending domain.",
         {}},
        {"Mailgun EU",
         "smtp.eu.mailgun.org",
         587,
         false,
         "Uses STARTTLS. Use the SMTP credentials for the EU sending domain.",
         {}},
    };
    return presets;
}

const SmtpPreset* smtp_preset_for_host(const QString& host)
{
    const QString wanted = host.trimmed().toLower();
    // An empty host would otherwise equal the empty host of "Custom".
    if (wanted.isEmpty())
        return nullptr;
    for (const SmtpPreset& preset : smtp_presets()) {
        if (preset.host == wanted)
            return &preset;
    }
    return nullptr;
}

int matching_smtp_preset(const QString& host, int port, bool use_ssl)
{
    const QString wanted = host.trimmed().toLower();
    const std::vector<SmtpPreset>& presets = smtp_presets();
    for (std::size_t i = 0; i < presets.size(); ++i) {
        const SmtpPreset& p = presets[i];
        // All three must agree: smtp.gmail.com with port 587 and no SSL gives 0, though
        // smtp_preset_for_host finds Gmail for that host.
        if (!p.host.isEmpty() && p.host.toLower() == wanted && p.port == port && p.use_ssl == use_ssl)
            return static_cast<int>(i);
    }
    return 0;
}

QString smtp_security_hint(bool use_ssl, int preset_index)
{
    const std::vector<SmtpPreset>& presets = smtp_presets();
    // An index outside the table gives no hint, and the text is then just "Security mode:
    // STARTTLS." or its SSL/TLS form.
    const QString note = preset_index >= 0 && preset_index < static_cast<int>(presets.size())
                             ? presets[preset_index].hint
                             : QString();
    // Both values go in with one call, so a "%1" inside a hint would stay as written.
    return QStringLiteral("Security mode: %1. %2")
        .arg(use_ssl ? QStringLiteral("SSL/TLS") : QStringLiteral("STARTTLS"), note)
        .trimmed();
}

} // namespace kelvoran::services
