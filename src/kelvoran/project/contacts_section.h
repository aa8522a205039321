#pragma once
// The contact groups and the SMTP settings.
// One section of the project state (project_state.h).

#include "kelvoran/base/json_io.h"
#include "kelvoran/project/contact_record.h"

#include <vector>

namespace kelvoran {

// The SMTP settings of a new project: no host, port 465 over SSL, no user, password remembered.
Json default_smtp_settings();

// Contacts and mail settings, which live beside the project, not in its file.
struct ContactsSection
{
    std::vector<ContactGroup> contact_groups;
    // The password is held only in its protected form (password_enc).
    Json smtp_settings = default_smtp_settings();
};

} // namespace kelvoran
