/*
 * Turns an SMTP password into a token fit for saving and reads such a token back. encrypt tries
 * the desktop keyring first and seals the password with the local key file when the keyring gives
 * no token; decrypt lets the prefix choose the matching reader. Both work under one mutex, which
 * covers the remembered keyring answer and the map of passwords already seen. Sealing and
 * unsealing get their key through load_key, which checks the key file each time. Failures come
 * back as an empty string.
 */
#include "kelvoran/services/password_token.h"

#include "kelvoran/base/logging_utils.h"

#include <QDir>
#include <QFile>
#include <QStringDecoder>
#include <QUuid>

#include <libsecret/secret.h>
#include <sodium.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>

namespace kelvoran::services {

namespace {

// Each prefix includes its colon because decrypt compares it with the text up to and including the
// first colon. Saved tokens start with these, so a changed prefix would make them read as empty.
constexpr const char* kKeyringPrefix = "keyring:";
constexpr const char* kSealedPrefix = "sealed:";
constexpr const char* kBase64Prefix = "b64:";
constexpr std::size_t kKeySize = crypto_secretbox_KEYBYTES;

const SecretSchema* schema()
{
    // libsecret matches the schema name as well as the attributes, so renaming it would hide the
    // items already stored. The entry with a null name ends the attribute list.
    static const SecretSchema s = {"org.morvalen.SmtpPassword",
                                   SECRET_SCHEMA_NONE,
                                   {{"host", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                    {"user", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                    {"token", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                    {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
                                   0,
                                   nullptr,
                                   nullptr,
                                   nullptr,
                                   nullptr,
                                   nullptr,
                                   nullptr,
                                   nullptr};
    return &s;
}

// UTF-8 with undecodable bytes dropped.
QString utf8_dropping_invalid(const QByteArray& bytes)
{
    // Undecodable bytes become U+0000 here, and the removal below takes them out, along with any
    // NUL the bytes held themselves.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::ConvertInvalidToNull);
    QString text = decoder.decode(bytes);
    text.remove(QChar(u'\0'));
    return text;
}

std::optional<QByteArray> strict_base64(const QString& text)
{
    // Decoding stops at a character that is not Base64 instead of skipping it. An empty text is no
    // failure: it gives empty bytes, not nullopt.
    const auto result =
        QByteArray::fromBase64Encoding(text.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!result)
        return std::nullopt;
    return result.decoded;
}

bool sodium_ready()
{
    // sodium_init gives 0 the first time, 1 when already done and -1 on failure. It has to run
    // before the random and secretbox calls; load_key sees to that for seal and unseal.
    static const bool ready = sodium_init() >= 0;
    return ready;
}

// Wipes the key when it goes out of scope, so the early returns in seal, unseal and load_key need
// no clean-up of their own.
struct Key
{
    std::array<unsigned char, kKeySize> bytes{};
    ~Key() { sodium_memzero(bytes.data(), bytes.size()); }
};

// Reads the key from an open descriptor when the file is the user's own, private and of the
// right length; anything else refuses protection and leaves the file as it is.
bool read_key(int fd, const QString& path, Key& key)
{
    struct stat st
    {
    };
    // Examines the descriptor, not the path, so the file checked is the very one read below even
    // if the path is replaced meanwhile.
    if (fstat(fd, &st) != 0)
        return false;
    // Stays empty only when every test passes. For the mode, 0640 & 077 leaves 040, which is
    // refused and logged as 640; 0600 leaves 0 and passes.
    QString why;
    if (!S_ISREG(st.st_mode))
        why = QStringLiteral("is not a regular file");
    else if (st.st_uid != geteuid())
        why = QStringLiteral("belongs to another user");
    else if ((st.st_mode & 077) != 0)
        why = QStringLiteral("can be read by other users (mode %1)")
                  .arg(st.st_mode & 0777, 3, 8, QLatin1Char('0'));
    else if (st.st_size != static_cast<off_t>(kKeySize))
        why = QStringLiteral("has the wrong length");
    if (!why.isEmpty()) {
        get_logger().warning(
            QStringLiteral("Password key file %1 %2; the password is not stored.").arg(path, why));
        return false;
    }
    std::size_t got = 0;
    // A read may deliver fewer bytes than asked, so it goes on until the key is full; end of file
    // or an error refuses the key.
    while (got < kKeySize) {
        const ssize_t n = ::read(fd, key.bytes.data() + got, kKeySize - got);
        if (n <= 0)
            return false;
        got += static_cast<std::size_t>(n);
    }
    return true;
}

// seal passes create as true, unseal as false, since a new key could not open a box sealed with a
// lost one. When this returns false the key may be partly filled and must not be used.
bool load_key(const QString& path, bool create, Key& key)
{
    if (!sodium_ready())
        return false;
    const QByteArray native = QFile::encodeName(path);
    // With O_NOFOLLOW a symbolic link at the path fails with an error other than ENOENT, so it is
    // neither read nor taken for a missing key.
    int fd = ::open(native.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0 && errno == ENOENT && create) {
        // O_EXCL lets just one of several processes create the file; for the others out is
        // negative and they go on to read that key.
        const int out =
            ::open(native.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (out >= 0) {
            Key fresh;
            randombytes_buf(fresh.bytes.data(), fresh.bytes.size());
            // fchmod sets the mode whatever the umask took away, and fsync comes before any token
            // sealed with this key is handed out.
            const bool written =
                ::fchmod(out, 0600) == 0 &&
                ::write(out, fresh.bytes.data(), kKeySize) == static_cast<ssize_t>(kKeySize) &&
                ::fsync(out) == 0;
            ::close(out);
            // A file left too short would be refused for its length on later calls, so it is
            // removed and the next call can start afresh.
            if (!written) {
                ::unlink(native.constData());
                return false;
            }
        }
        // Made here or by another process a moment ago: read it back under the same checks.
        fd = ::open(native.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    }
    if (fd < 0)
        return false;
    const bool ok = read_key(fd, path, key);
    ::close(fd);
    return ok;
}

} // namespace

PasswordVault::PasswordVault(PasswordVaultOptions options)
    : options_(std::move(options))
{
}

QString PasswordVault::key_path() const
{
    return options_.key_file.isEmpty()
               ? QDir(QDir::homePath()).filePath(QStringLiteral("Morvalen_secret.key"))
               : options_.key_file;
}

bool PasswordVault::keyring_available()
{
    if (!options_.use_keyring)
        return false;
    if (keyring_)
        return *keyring_;
    // Recorded before asking, so an early return below leaves a lasting no: a keyring unlocked
    // later in the run goes unnoticed by this vault.
    keyring_ = false;
    GError* error = nullptr;
    SecretService* service = secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, &error);
    if (service == nullptr) {
        g_clear_error(&error);
        return false;
    }
    // A session bus that goes away must not end the program (GLib's default for the shared bus).
    if (GDBusConnection* bus = g_dbus_proxy_get_connection(G_DBUS_PROXY(service)))
        g_dbus_connection_set_exit_on_close(bus, FALSE);
    SecretCollection* collection = secret_collection_for_alias_sync(service, SECRET_COLLECTION_DEFAULT,
                                                                    SECRET_COLLECTION_NONE, nullptr, &error);
    g_clear_error(&error);
    if (collection != nullptr) {
        keyring_ = !secret_collection_get_locked(collection);
        g_object_unref(collection);
    }
    g_object_unref(service);
    return *keyring_;
}

QString PasswordVault::keyring_store(const QString& plain, const QString& host, const QString& user)
{
    // The host is lower-cased but the user name is not: hosts "Mail" and "mail" share one item,
    // while users "Ann" and "ann" have one each.
    const std::string h = host.trimmed().toLower().toStdString();
    const std::string u = user.trimmed().toStdString();
    // The token carries just this random id, so decrypt can find the item without being told host
    // or user.
    const std::string id = QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString();
    const std::string secret = plain.toStdString();
    const std::string label = "Morvalen SMTP password for " + u + " at " + h;
    GError* error = nullptr;
    // One item per host and user: the new one replaces what an earlier password left.
    secret_password_clear_sync(schema(), nullptr, &error, "host", h.c_str(), "user", u.c_str(), nullptr);
    // A failed clearing does not stop the store, but the error has to be null again before it is
    // passed to the next call.
    g_clear_error(&error);
    const gboolean stored = secret_password_store_sync(schema(), SECRET_COLLECTION_DEFAULT, label.c_str(),
                                                       secret.c_str(), nullptr, &error, "host", h.c_str(),
                                                       "user", u.c_str(), "token", id.c_str(), nullptr);
    g_clear_error(&error);
    if (!stored)
        return {};
    const QString token = QLatin1String(kKeyringPrefix) + QString::fromStdString(id);
    looked_up_[token] = plain;
    return token;
}

QString PasswordVault::keyring_lookup(const QString& id)
{
    GError* error = nullptr;
    SecretService* service = secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, &error);
    g_clear_error(&error);
    if (service == nullptr)
        return {};
    const std::string token_id = id.toStdString();
    // The table owns neither keys nor values, so token_id must outlive it.
    GHashTable* attributes = g_hash_table_new(g_str_hash, g_str_equal);
    g_hash_table_insert(attributes, const_cast<char*>("token"), const_cast<char*>(token_id.c_str()));
    // Searched without unlocking: a locked item stays locked and reads as empty.
    GList* items = secret_service_search_sync(service, schema(), attributes, SECRET_SEARCH_LOAD_SECRETS,
                                              nullptr, &error);
    g_clear_error(&error);
    g_hash_table_unref(attributes);
    QString plain;
    for (GList* it = items; it != nullptr && plain.isEmpty(); it = it->next) {
        auto* item = static_cast<SecretItem*>(it->data);
        if (secret_item_get_locked(item))
            continue;
        if (SecretValue* value = secret_item_get_secret(item)) {
            gsize length = 0;
            const gchar* bytes = secret_value_get(value, &length);
            plain = utf8_dropping_invalid(QByteArray(bytes, static_cast<qsizetype>(length)));
            secret_value_unref(value);
        }
    }
    g_list_free_full(items, g_object_unref);
    g_object_unref(service);
    return plain;
}

QString PasswordVault::seal(const QString& plain)
{
    Key key;
    if (!load_key(key_path(), true, key))
        return {};
    const QByteArray message = plain.toUtf8();
    // Layout: 24-byte nonce, 16-byte authentication tag, then the encrypted text. A 10-byte
    // password makes 24 + 16 + 10 = 50 bytes, or 68 characters of Base64 after the prefix.
    QByteArray out(static_cast<qsizetype>(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES) +
                       message.size(),
                   '\0');
    auto* nonce = reinterpret_cast<unsigned char*>(out.data());
    // Drawn afresh for each sealing, as one key must not encrypt two messages with the same nonce.
    // It is not secret and travels in front.
    randombytes_buf(nonce, crypto_secretbox_NONCEBYTES);
    crypto_secretbox_easy(nonce + crypto_secretbox_NONCEBYTES,
                          reinterpret_cast<const unsigned char*>(message.data()),
                          static_cast<unsigned long long>(message.size()), nonce, key.bytes.data());
    return QLatin1String(kSealedPrefix) + QString::fromLatin1(out.toBase64());
}

QString PasswordVault::unseal(const QString& text)
{
    const std::optional<QByteArray> box = strict_base64(text);
    constexpr qsizetype overhead = crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES;
    // Anything shorter than nonce and tag together is no box, and would make the length of plain
    // negative.
    if (!box || box->size() < overhead)
        return {};
    Key key;
    if (!load_key(key_path(), false, key))
        return {};
    const auto* nonce = reinterpret_cast<const unsigned char*>(box->constData());
    QByteArray plain(box->size() - overhead, '\0');
    // Takes tag and text together: for a 50-byte box, 26 bytes go in and 10 come out. A non-zero
    // result means the box was changed or sealed with another key.
    if (crypto_secretbox_open_easy(reinterpret_cast<unsigned char*>(plain.data()),
                                   nonce + crypto_secretbox_NONCEBYTES,
                                   static_cast<unsigned long long>(box->size() - crypto_secretbox_NONCEBYTES),
                                   nonce, key.bytes.data()) != 0)
        return {};
    return utf8_dropping_invalid(plain);
}

QString PasswordVault::encrypt(const QString& plain, const QString& host, const QString& user)
{
    if (plain.isEmpty())
        return {};
    // The private helpers rely on this lock and must not call encrypt or decrypt, because
    // std::mutex is not recursive.
    std::lock_guard lock(mutex_);
    if (keyring_available()) {
        const QString token = keyring_store(plain, host, user);
        if (!token.isEmpty())
            return token;
    }
    return seal(plain);
}

QString PasswordVault::decrypt(const QString& token)
{
    if (token.isEmpty())
        return {};
    std::lock_guard lock(mutex_);
    // "b64:" has its colon at 3, so left(4) is the prefix and the rest starts at 4. Without a
    // colon the index is -1, the prefix is empty and matches nothing.
    const qsizetype colon = token.indexOf(QLatin1Char(':'));
    const QString prefix = token.left(colon + 1);
    const QString rest = token.mid(colon + 1);
    if (prefix == QLatin1String(kBase64Prefix)) {
        const std::optional<QByteArray> bytes = strict_base64(rest);
        return bytes ? utf8_dropping_invalid(*bytes) : QString();
    }
    if (prefix == QLatin1String(kSealedPrefix))
        return unseal(rest);
    if (prefix == QLatin1String(kKeyringPrefix)) {
        if (const auto found = looked_up_.find(token); found != looked_up_.end())
            return found->second;
        const QString plain = keyring_available() ? keyring_lookup(rest) : QString();
        // An empty result is kept too, so a token whose item was missing or locked stays empty for
        // the vault's life.
        looked_up_[token] = plain;
        return plain;
    }
    // "dpapi:" tokens belong to Windows per-user protection, which this platform does not have;
    // they read as empty like any unknown form.
    return {};
}

PasswordVault& user_password_vault()
{
    // Built once on first use, even with several threads, and shared by both functions below, so a
    // password stored through one is remembered by the other.
    static PasswordVault vault;
    return vault;
}

QString encrypt_password_token(const QString& plain, const QString& host, const QString& user)
{
    return user_password_vault().encrypt(plain, host, user);
}

QString decrypt_password_token(const QString& token)
{
    return user_password_vault().decrypt(token);
}

} // namespace kelvoran::services
