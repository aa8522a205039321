/*
 * Keeps contacts in memory and their file in step by remembering the path and stamp of the file as
 * last read or written. Queued saves run on a background writer, and their stamps come back when
 * results are delivered. A reload is skipped while that stamp still matches the disk. Operations
 * that touch the file directly first finish the queued writes, then note the new stamp or, after a
 * failure, forget it.
 */
#include "kelvoran/services/contacts_file_sync.h"

#include "kelvoran/base/atomic_file.h"
#include "kelvoran/project/project_state.h"

#include <memory>
#include <stdexcept>

namespace kelvoran::services {

ContactsFileSync& ContactsFileSync::of(QObject& owner)
{
    // The class has no meta-object of its own, so Qt's typed search would take any child: it is
    // told by its own type.
    for (QObject* child : owner.children()) {
        if (auto* sync = dynamic_cast<ContactsFileSync*>(child))
            return *sync;
    }
    return *new ContactsFileSync(&owner);
}

ContactsFileSync::ContactsFileSync(QObject* parent)
    : QObject(parent)
{
}

ContactsFileSync::~ContactsFileSync()
{
    writer_.finish();
}

void ContactsFileSync::note(const QString& path, Stamp stamp)
{
    known_path_ = path;
    known_stamp_ = stamp;
}

void ContactsFileSync::forget()
{
    known_path_.clear();
    // A negative first value matches no file in load_if_changed, so the next call there reads
    // again unless a write is waiting.
    known_stamp_ = {-1, -1};
}

void ContactsFileSync::give_default_groups(ContactsSection& contacts, const QString& path)
{
    if (!contacts.contact_groups.empty())
        return;
    contacts.contact_groups = default_contact_groups();
    queue_save(contacts, path);
}

bool ContactsFileSync::load_if_changed(ContactsSection& contacts, PasswordVault& vault, const QString& path)
{
    // Asked before the telling: a write that ends in between is told too, and its stamp known.
    const bool own_write_waiting = writer_.writing(path);
    writer_.deliver();
    // The path is compared too, since a stamp says nothing about another file. A negative stamp
    // does not count as known, even if file_stamp gave an equal one.
    if (own_write_waiting ||
        (known_path_ == path && known_stamp_.first >= 0 && file_stamp(path) == known_stamp_)) {
        give_default_groups(contacts, path);
        return false;
    }
    load(contacts, vault, path);
    return true;
}

void ContactsFileSync::load(ContactsSection& contacts, PasswordVault& vault, const QString& path)
{
    finish();
    if (load_contacts(contacts, vault, path))
        note(path, file_stamp(path));
    else
        forget();
}

void ContactsFileSync::queue_save(const ContactsSection& contacts, const QString& path)
{
    auto copy = std::make_shared<const ContactsSection>(contacts);
    // Stamped on the worker right after its rename, so that nothing written later passes for it.
    auto stamp = std::make_shared<Stamp>(-1, -1);
    writer_.submit(
        path,
        [copy = std::move(copy), stamp, path] {
            // save_contacts tells a failure only by its result; the throw passes it on to the
            // writer, and the stamp keeps its negative start value.
            if (!save_contacts(*copy, path))
                throw std::runtime_error("contacts file not written");
            *stamp = file_stamp(path);
        },
        [this, stamp, path](const QString& failure) {
            if (failure.isEmpty())
                note(path, *stamp);
            else
                forget();
        });
}

void ContactsFileSync::save_or_throw(const ContactsSection& contacts, const QString& path)
{
    finish();
    try {
        save_contacts_or_throw(contacts, path);
    } catch (...) {
        // After a failed write the file's state is unknown, so the old stamp must not vouch for
        // it.
        forget();
        throw;
    }
    note(path, file_stamp(path));
}

bool ContactsFileSync::commit_smtp_settings(ContactsSection& contacts, const SmtpCommit& commit,
                                            PasswordVault& vault, const QString& path)
{
    finish();
    // The namespace is needed: the bare name would find this method and call it again without end.
    const bool written = services::commit_smtp_settings(contacts, commit, vault, path);
    if (written)
        note(path, file_stamp(path));
    else
        forget();
    return written;
}

void ContactsFileSync::finish()
{
    writer_.finish();
    writer_.deliver();
}

} // namespace kelvoran::services
