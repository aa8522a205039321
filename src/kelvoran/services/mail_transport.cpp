/*
 * Starts libcurl once for the process and reports what the linked library can do; the report
 * starts libcurl itself, so it needs no earlier call.
 */
#include "kelvoran/services/mail_transport.h"

#include <curl/curl.h>

#include <mutex>

namespace kelvoran::services {

bool ensure_transport_initialised()
{
    static std::once_flag once;
    static bool ready = false;
    // Threads arriving together wait here until ready is written. A failed start is remembered and
    // not tried again.
    std::call_once(once, [] { ready = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK; });
    return ready;
}

TransportInfo transport_info()
{
    ensure_transport_initialised();
    TransportInfo info;
    const curl_version_info_data* data = curl_version_info(CURLVERSION_NOW);
    if (data == nullptr)
        return info;
    info.curl_version = QString::fromLatin1(data->version);
    info.tls_backend = data->ssl_version != nullptr ? QString::fromLatin1(data->ssl_version) : QString();
    info.supports_tls = (data->features & CURL_VERSION_SSL) != 0;
    // The protocol list ends with a null pointer; smtp and smtps are separate entries.
    for (const char* const* protocol = data->protocols; protocol != nullptr && *protocol != nullptr; ++protocol) {
        const QString name = QString::fromLatin1(*protocol);
        info.protocols.append(name);
        info.supports_smtp = info.supports_smtp || name == QLatin1String("smtp");
        info.supports_smtps = info.supports_smtps || name == QLatin1String("smtps");
    }
    return info;
}

} // namespace kelvoran::services
