#pragma once
// The SMTP provider presets, in the order the settings dialog offers them; the transport's error
// advice names the two hosting providers among them.

#include <QString>

#include <vector>

namespace kelvoran::services {

struct SmtpPreset
{
    QString name;
    // Empty for "Custom", which has no configuration.
    QString host;
    int port = 0;
    bool use_ssl = true;
    QString hint;
    // Advice for a connection that closed, shown after the transport's error (hosting providers).
    QString closed_connection_advice;
};

const std::vector<SmtpPreset>& smtp_presets();

// The preset whose host is host, trimmed and in lower case; nullptr when none is.
const SmtpPreset* smtp_preset_for_host(const QString& host);

// The index of the first preset with a configuration whose host (without regard to case), port
// and SSL flag equal these, the host trimmed; 0 ("Custom") when none does.
int matching_smtp_preset(const QString& host, int port, bool use_ssl);

// "Security mode: SSL/TLS. {hint}" (or STARTTLS) with the preset's hint, its ends trimmed.
QString smtp_security_hint(bool use_ssl, int preset_index);

} // namespace kelvoran::services
