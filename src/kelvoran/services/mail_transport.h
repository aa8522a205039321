#pragma once
// libcurl carries the program's SMTP traffic. curl_global_init is not thread-safe, so the process
// initialises it once, before any sender thread starts.

#include <QString>
#include <QStringList>

namespace kelvoran::services {

struct TransportInfo
{
    QString curl_version;
    QString tls_backend;
    QStringList protocols;
    bool supports_smtp = false;
    bool supports_smtps = false;
    bool supports_tls = false;
};

// Initialises libcurl once for the process (later calls do nothing); returns whether it is ready.
bool ensure_transport_initialised();

// What the linked libcurl can do: the e-mail features need SMTP with TLS.
TransportInfo transport_info();

} // namespace kelvoran::services
