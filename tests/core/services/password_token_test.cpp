/*
 * Checks what PasswordVault turns passwords into and reads back, first with tokens sealed by a key
 * file, then with a real Secret Service daemon on a bus of its own. The sealed tests share a
 * fixture whose temporary folder holds the key files, and they mostly build a new vault for each
 * step, so a result has to come from the key file and not from a vault's memory. The keyring tests
 * start PrivateKeyring before the vault, since it points this process's bus address at the private
 * bus, and skip when the daemons cannot run.
 */
#include "kelvoran/services/password_token.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace {

using kelvoran::services::PasswordVault;
using kelvoran::services::PasswordVaultOptions;

// A path that cannot be opened, such as a folder, reads as empty, the same as an empty file.
QByteArray read_all(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

class SealedTokens : public ::testing::Test
{
protected:
    QString key_file() const { return dir_.filePath("Morvalen_secret.key"); }
    // With false as the first option these tests stay off the keyring; the keyring tests further
    // down pass true.
    PasswordVault vault(const QString& key) const { return PasswordVault(PasswordVaultOptions{false, key}); }

    // GoogleTest builds a new fixture for each test, so each starts without a key file and the
    // folder goes when the test ends.
    QTemporaryDir dir_;
};

TEST_F(SealedTokens, EveryTokenFormReadsAsItShould)
{
    // Makes the sealed token and, on the way, the key file that the separate reader below has to
    // open for itself.
    PasswordVault maker = vault(key_file());
    const QString sealed = maker.encrypt("pässwörd 1");
    struct Case
    {
        const char* name;
        QString token;
        QString plain;
    };
    // Forms that cannot be read give an empty string, not an error. In the undecodable row the
    // bytes are 61 ff 62: ff is no UTF-8 and drops out, leaving "ab". Its literal is split because
    // b is a hex digit and would otherwise join the \xff escape. "sealed:YWJj" is good Base64 but
    // holds just three bytes, too few for a sealed box.
    const std::vector<Case> cases = {
        {"empty", "", ""},
        {"older form", "b64:YWJj", "abc"},
        {"older form, non-ASCII", "b64:" + QString::fromLatin1(QByteArray("p\xc3\xa4ss").toBase64()), "päss"},
        {"older form, undecodable bytes dropped",
         "b64:" + QString::fromLatin1(QByteArray("a\xff"
                                                 "b")
                                          .toBase64()),
         "ab"},
        {"older form, not Base64", "b64:*not base64*", ""},
        {"Windows form", "dpapi:AQAAANCMnd8BFdERjHoAwE", ""},
        {"sealed", sealed, "pässwörd 1"},
        {"sealed, not Base64", "sealed:***", ""},
        {"sealed, too short", "sealed:YWJj", ""},
        {"keyring without a keyring", "keyring:4a7e0c1e-0000-4000-8000-000000000000", ""},
        {"no prefix", "secret", ""},
        {"unknown prefix", "rot13:frperg", ""},
    };
    PasswordVault reader = vault(key_file());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(reader.decrypt(c.token), c.plain);
    }
}

TEST_F(SealedTokens, EncryptSealsWithAPrivateKeyFileAndNeverWritesTheOlderForm)
{
    PasswordVault v = vault(key_file());
    EXPECT_EQ(v.encrypt(""), "");
    const QString first = v.encrypt("secret");
    const QString second = v.encrypt("secret");
    EXPECT_TRUE(first.startsWith("sealed:")) << first.toStdString();
    // The older form was plain Base64 of the password, so that text must not turn up inside the
    // new token.
    EXPECT_FALSE(first.contains(QString::fromLatin1(QByteArray("secret").toBase64())));
    // A fresh nonce each time: equal passwords do not give equal tokens.
    EXPECT_NE(first, second);
    EXPECT_EQ(vault(key_file()).decrypt(first), "secret");
    EXPECT_EQ(vault(key_file()).decrypt(second), "secret");
    struct stat st
    {
    };
    ASSERT_EQ(::stat(QFile::encodeName(key_file()).constData(), &st), 0);
    // The mask drops the file type bits and leaves the permissions: read and write for the owner,
    // nothing for group and others.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(st.st_size, 32);
}

TEST_F(SealedTokens, TamperedTokenAndAnotherKeyReadAsEmpty)
{
    const QString token = vault(key_file()).encrypt("secret");
    // "sealed:" is 7 characters long, so mid(7) is the Base64 of the box alone.
    QByteArray box = QByteArray::fromBase64(token.mid(7).toLatin1());
    // Flipping the lowest bit of the last byte keeps length and encoding valid, so the refusal
    // must come from checking the content.
    box[box.size() - 1] = static_cast<char>(box[box.size() - 1] ^ 0x01);
    EXPECT_EQ(vault(key_file()).decrypt("sealed:" + QString::fromLatin1(box.toBase64())), "");
    const QString other_key = dir_.filePath("other.key");
    // Sealing something first creates other.key; the decrypt after it then meets a valid but
    // different key, not a missing one.
    ASSERT_TRUE(vault(other_key).encrypt("x").startsWith("sealed:"));
    EXPECT_EQ(vault(other_key).decrypt(token), "");
}

TEST_F(SealedTokens, KeyFileOthersCouldUseRefusesProtectionAndIsLeftAlone)
{
    struct Case
    {
        const char* name;
        // Runs on a key file that has just worked, and changes one thing about it.
        std::function<void(const QString&)> spoil;
    };
    const std::vector<Case> cases = {
        {"mode 0644", [](const QString& p) { ::chmod(QFile::encodeName(p).constData(), 0644); }},
        {"mode 0640", [](const QString& p) { ::chmod(QFile::encodeName(p).constData(), 0640); }},
        {"wrong length",
         [](const QString& p) {
             QFile f(p);
             ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
             // Half the 32 bytes a key file has; the mode stays as the vault set it.
             f.write(QByteArray(16, 'k'));
         }},
        {"another owner",
         [](const QString& p) {
             if (::geteuid() != 0)
                 GTEST_SKIP() << "changing a file's owner needs root";
             ASSERT_EQ(::chown(QFile::encodeName(p).constData(), 65534, 65534), 0);
         }},
        {"a folder", [](const QString& p) {
             // The file has to go first, as mkpath cannot make a folder where a file stands.
             QFile::remove(p);
             QDir().mkpath(p);
         }}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets its own key file, "mode 0644" giving key_mode_0644, so one spoiled file
        // cannot affect the next case.
        const QString key = dir_.filePath(QString("key_%1").arg(c.name).replace(' ', '_'));
        const QString token = vault(key).encrypt("secret");
        ASSERT_TRUE(token.startsWith("sealed:"));
        c.spoil(key);
        // GTEST_SKIP in the owner case returns from its lambda alone, so the loop has to ask here
        // before it expects a refusal from a file that was not changed.
        if (::testing::Test::IsSkipped())
            continue;
        // Taken after the spoiling: the comparison at the end shows that the refusing vault
        // neither repaired nor replaced the file.
        const QByteArray before = read_all(key);
        EXPECT_EQ(vault(key).encrypt("secret"), "");
        EXPECT_EQ(vault(key).decrypt(token), "");
        EXPECT_EQ(read_all(key), before);
    }
}

// A private session bus with a gnome-keyring-daemon in a temporary home, both stopped at the end;
// the bus address is this process's for the test's length. With a login password the daemon makes
// the login keyring, unlocked, as the desktop's login does, and the default alias names it; without
// one (a daemon started by hand) it has only its in-memory session collection and no default one.
class PrivateKeyring
{
public:
    enum class Login { Unlocked, None };

    // Starts the bus, reads its address, starts the daemon on it and waits for the service name. A
    // step that fails leaves its reason in why_ and returns with ready_ still false, so callers
    // must ask ready() first.
    explicit PrivateKeyring(Login login = Login::Unlocked)
    {
        QDir(dir_.path()).mkpath("home");
        QDir(dir_.path()).mkpath("run");
        ::chmod(QFile::encodeName(dir_.filePath("run")).constData(), 0700);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("HOME", dir_.filePath("home"));
        env.insert("XDG_RUNTIME_DIR", dir_.filePath("run"));
        // Without it neither daemon has an X display to open a prompt on.
        env.remove("DISPLAY");
        bus_.setProcessEnvironment(env);
        // --nofork keeps the bus in the process that bus_ holds, so killing bus_ ends it;
        // --print-address=1 writes the address to standard output.
        bus_.start("dbus-daemon", {"--session", "--nofork", "--print-address=1"});
        if (!bus_.waitForStarted(10000)) {
            why_ = "dbus-daemon (Debian dbus) could not start";
            return;
        }
        // One limit of 20 seconds covers both the wait for the address and the later wait for the
        // service name.
        QDeadlineTimer deadline(20000);
        QByteArray out;
        // The address may arrive in pieces, so reading goes on to the line break; a timeout or the
        // end of the process ends the loop too.
        while (!out.contains('\n') &&
               bus_.waitForReadyRead(static_cast<int>(std::max<qint64>(1, deadline.remainingTime()))))
            out += bus_.readAllStandardOutput();
        address_ = out.left(out.indexOf('\n')).trimmed();
        if (address_.isEmpty()) {
            why_ = "dbus-daemon printed no address";
            return;
        }
        env.insert("DBUS_SESSION_BUS_ADDRESS", QString::fromUtf8(address_));
        keyring_.setProcessEnvironment(env);
        QStringList arguments{"--components=secrets", "--foreground"};
        if (login == Login::Unlocked)
            arguments.prepend("--unlock");
        keyring_.start("gnome-keyring-daemon", arguments);
        if (!keyring_.waitForStarted(10000)) {
            why_ = "gnome-keyring-daemon (Debian gnome-keyring) could not start";
            return;
        }
        if (login == Login::Unlocked) {
            keyring_.write("login password");
            keyring_.waitForBytesWritten(10000);
        }
        // --unlock reads the password from standard input up to its end, so the daemon goes on
        // waiting until the channel is closed.
        keyring_.closeWriteChannel();
        // Ready once the daemon owns the Secret Service name on the bus.
        while (!deadline.hasExpired() && !owned(env))
            QThread::msleep(100);
        // Asked once more because the loop also ends when the deadline passes.
        if (!owned(env)) {
            why_ = "gnome-keyring-daemon did not take the Secret Service name: " +
                   QString::fromUtf8(keyring_.readAllStandardError()).toStdString();
            return;
        }
        // This process's own environment changes last, once everything works; a constructor that
        // gave up has nothing to restore.
        old_address_ = qgetenv("DBUS_SESSION_BUS_ADDRESS");
        qputenv("DBUS_SESSION_BUS_ADDRESS", address_);
        ready_ = true;
    }
    ~PrivateKeyring()
    {
        if (ready_)
            qputenv("DBUS_SESSION_BUS_ADDRESS", old_address_);
        // The keyring stops before the bus it is connected to.
        stop_daemon();
        if (bus_.state() != QProcess::NotRunning) {
            bus_.kill();
            bus_.waitForFinished(10000);
        }
    }
    // The state check lets a test call this in mid-run and the destructor call it again.
    void stop_daemon()
    {
        if (keyring_.state() != QProcess::NotRunning) {
            keyring_.kill();
            keyring_.waitForFinished(10000);
        }
    }
    // Locks the login keyring, as the desktop does after a time or at the screen lock.
    bool lock()
    {
        QProcess call;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("DBUS_SESSION_BUS_ADDRESS", QString::fromUtf8(address_));
        call.setProcessEnvironment(env);
        call.start("dbus-send", {"--session", "--print-reply", "--dest=org.freedesktop.secrets",
                                 "/org/freedesktop/secrets", "org.freedesktop.Secret.Service.Lock",
                                 "array:objpath:/org/freedesktop/secrets/collection/login"});
        // False as well when dbus-send is missing or hangs for ten seconds.
        return call.waitForFinished(10000) && call.exitCode() == 0;
    }
    // The object path the default alias names, "/" when it names none; empty when the call failed.
    QString default_collection() const
    {
        QProcess call;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("DBUS_SESSION_BUS_ADDRESS", QString::fromUtf8(address_));
        call.setProcessEnvironment(env);
        call.start("dbus-send", {"--session", "--print-reply", "--dest=org.freedesktop.secrets",
                                 "/org/freedesktop/secrets", "org.freedesktop.Secret.Service.ReadAlias",
                                 "string:default"});
        if (!call.waitForFinished(10000) || call.exitCode() != 0)
            return {};
        const QString reply = QString::fromUtf8(call.readAllStandardOutput());
        const qsizetype at = reply.indexOf(QStringLiteral("object path \""));
        if (at < 0)
            return {};
        // The marker 'object path "' is 13 characters long, so start is the first character of the
        // path and the next quote ends it: 'object path "/"' gives "/".
        const qsizetype start = at + 13;
        return reply.mid(start, reply.indexOf(QLatin1Char('"'), start) - start);
    }
    bool ready() const { return ready_; }
    std::string why() const { return why_; }

private:
    // Takes the environment as an argument because the constructor asks before this process's own
    // bus address is switched.
    static bool owned(const QProcessEnvironment& env)
    {
        QProcess query;
        query.setProcessEnvironment(env);
        query.start("dbus-send",
                    {"--session", "--print-reply", "--dest=org.freedesktop.DBus", "/org/freedesktop/DBus",
                     "org.freedesktop.DBus.NameHasOwner", "string:org.freedesktop.secrets"});
        return query.waitForFinished(10000) && query.readAllStandardOutput().contains("boolean true");
    }

    // Declared before the processes and so destroyed after them: the folder outlasts the daemons
    // that have their home in it.
    QTemporaryDir dir_;
    QProcess bus_;
    QProcess keyring_;
    QByteArray address_;
    QByteArray old_address_;
    bool ready_ = false;
    std::string why_;
};

TEST(KeyringTokens, KeyringHoldsOneItemPerHostAndUserAndIsAskedOncePerToken)
{
    PrivateKeyring keyring;
    if (!keyring.ready())
        GTEST_SKIP() << "no private keyring: " << keyring.why();
    QTemporaryDir dir;
    const QString key = dir.filePath("Morvalen_secret.key");
    PasswordVault vault(PasswordVaultOptions{true, key});
    EXPECT_EQ(keyring.default_collection(), "/org/freedesktop/secrets/collection/login");
    ASSERT_TRUE(vault.keyring_available());

    // Capitals and a trailing space in the host are deliberate: the later "smtp.example.com" must
    // still meet the same item.
    const QString first = vault.encrypt("first secret", "SMTP.Example.com ", "user@example.com");
    ASSERT_TRUE(first.startsWith("keyring:")) << first.toStdString();
    EXPECT_FALSE(QFile::exists(key)) << "a keyring token needs no key file";
    EXPECT_EQ(PasswordVault(PasswordVaultOptions{true, key}).decrypt(first), "first secret");

    const QString other_user = vault.encrypt("other secret", "smtp.example.com", "other@example.com");
    const QString replaced = vault.encrypt("second secret", "smtp.example.com", "user@example.com");
    PasswordVault fresh(PasswordVaultOptions{true, key});
    // Saving the second password for this host and user replaced the item, so the token from the
    // first save finds nothing.
    EXPECT_EQ(fresh.decrypt(first), "") << "the same host and user keep one item";
    EXPECT_EQ(fresh.decrypt(replaced), "second secret");
    EXPECT_EQ(fresh.decrypt(other_user), "other secret");

    // A locked keyring is never unlocked from here (that would prompt): it counts as absent.
    ASSERT_TRUE(keyring.lock());
    // Needs a new vault, since fresh already remembers what it has read.
    PasswordVault locked(PasswordVaultOptions{true, key});
    EXPECT_FALSE(locked.keyring_available());
    EXPECT_EQ(locked.decrypt(replaced), "");
    const QString sealed = locked.encrypt("third secret", "smtp.example.com", "user@example.com");
    EXPECT_TRUE(sealed.startsWith("sealed:")) << sealed.toStdString();
    EXPECT_EQ(locked.decrypt(sealed), "third secret");

    // What the vault has read once it does not ask for again, even with the keyring gone.
    keyring.stop_daemon();
    // Must be fresh, which read both tokens before the lock; a new vault would have no daemon to
    // ask.
    EXPECT_EQ(fresh.decrypt(replaced), "second secret");
    EXPECT_EQ(fresh.decrypt(other_user), "other secret");
}

// A keyring that answers but has no default collection (no login keyring: the daemon was started
// without the login password, as on a machine without a desktop login) is no place for the
// password: storing it there would make a collection, which prompts. The password is sealed.
TEST(KeyringTokens, AKeyringWithoutALoginCollectionGivesASealedToken)
{
    PrivateKeyring keyring(PrivateKeyring::Login::None);
    if (!keyring.ready())
        GTEST_SKIP() << "no private keyring: " << keyring.why();
    // The daemon answers, but the alias names no collection. This tells the case apart from a
    // daemon that is not running, where the result would be empty.
    EXPECT_EQ(keyring.default_collection(), "/");
    QTemporaryDir dir;
    const QString key = dir.filePath("Morvalen_secret.key");
    PasswordVault vault(PasswordVaultOptions{true, key});
    EXPECT_FALSE(vault.keyring_available());
    const QString token = vault.encrypt("secret", "smtp.example.com", "user@example.com");
    EXPECT_TRUE(token.startsWith("sealed:")) << token.toStdString();
    // The opposite of the keyring token above: sealing needs the key file, so it now exists.
    EXPECT_TRUE(QFile::exists(key));
    EXPECT_EQ(PasswordVault(PasswordVaultOptions{true, key}).decrypt(token), "secret");
}

} // namespace
