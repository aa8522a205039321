#pragma once
// The SMTP password is stored only as a token:
//   "keyring:<id>"   an item of the desktop keyring (Secret Service over D-Bus), one per host and
//                    user, when a keyring answers and is unlocked;
//   "sealed:<b64>"   the password sealed with a 32-byte key in Morvalen_secret.key in the home
//                    folder (made with mode 0600; refused when others can read it, it belongs to
//                    another user or has the wrong length);
//   "b64:<b64>"      the older, unprotected form: read, never written;
//   "dpapi:<b64>"    made by Windows per-user protection: reads as empty here.
// No keyring is ever unlocked from here, so no unlock prompt can hold up the window: a locked
// keyring counts as not answering.

#include <QString>

#include <map>
#include <mutex>
#include <optional>

namespace kelvoran::services {

struct PasswordVaultOptions
{
    bool use_keyring = true;
    // The key file; empty: Morvalen_secret.key in the home folder at the time of the call.
    QString key_file;
};

class PasswordVault
{
public:
    explicit PasswordVault(PasswordVaultOptions options = {});

    // The token for a password: "keyring:" when a keyring answers, else "sealed:"; empty for an
    // empty password or when no protection works (the caller then keeps it in memory only).
    QString encrypt(const QString& plain, const QString& host = {}, const QString& user = {});
    // The password of a token; empty for an empty, unknown, tampered or unreadable token. The
    // keyring is asked at most once per token during the vault's life.
    QString decrypt(const QString& token);

    // Whether a Secret Service answers with an unlocked default collection (asked once).
    bool keyring_available();

private:
    QString seal(const QString& plain);
    QString unseal(const QString& text);
    QString keyring_store(const QString& plain, const QString& host, const QString& user);
    QString keyring_lookup(const QString& id);
    QString key_path() const;

    PasswordVaultOptions options_;
    std::mutex mutex_;
    std::optional<bool> keyring_;
    std::map<QString, QString> looked_up_;
};

// The vault of this user and run.
PasswordVault& user_password_vault();

// The same through the user's vault.
QString encrypt_password_token(const QString& plain, const QString& host = {}, const QString& user = {});
QString decrypt_password_token(const QString& token);

} // namespace kelvoran::services
