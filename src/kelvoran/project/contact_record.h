#pragma once
// The contact records. Its stored form is in models.h.

#include <QString>
#include <vector>

namespace kelvoran {

// One address-book entry.
struct ContactEntry
{
    QString company;
    QString first_name;
    QString last_name;
    QString email;
    QString phone;
    QString notes;

    // First and last name joined by one blank; else the company; else the e-mail address.
    QString display_name() const;

    friend bool operator==(const ContactEntry&, const ContactEntry&) = default;
};

// A named group of contacts, members in display order.
struct ContactGroup
{
    QString name;
    std::vector<ContactEntry> contacts;

    friend bool operator==(const ContactGroup&, const ContactGroup&) = default;
};

} // namespace kelvoran
