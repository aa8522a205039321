#pragma once
// The per-user files of reusable message texts and e-mail signatures. Both keep one layout:
// {"templates": [rows]}, each row an object of texts with a non-empty name unique without regard to
// case, the rows sorted by lower-case name. A bare array of rows is read as well; a missing or
// unreadable file reads as empty.

#include "kelvoran/base/config.h"
#include "kelvoran/base/json_io.h"

#include <QString>

#include <string_view>
#include <vector>

namespace kelvoran::services {

using TemplateKeys = std::vector<std::string_view>;

// The keys of one row of each file, in their stored order; "name" first.
const TemplateKeys& email_template_keys();     // name, subject, bid_package_name, body
const TemplateKeys& signature_template_keys(); // name, text, image_name, image_mime, image_data, image_width

// The rows of a templates file: objects holding exactly keys as texts (missing or null: empty), the
// name trimmed, rows without a name dropped, sorted by lower-case name (equal names keep their
// order and both stay). Never throws.
std::vector<Json> load_template_rows(const QString& path, const TemplateKeys& keys);

// Writes rows as the whole file: rows that are not objects, have no name or repeat an earlier
// name (without regard to case) are left out; keys only, as texts; sorted by lower-case name.
// Throws FileWriteError when the file cannot be written.
void save_template_rows(const QString& path, const std::vector<Json>& rows, const TemplateKeys& keys);

// The index of the first row whose name equals name, both trimmed, without regard to case; -1
// when none does.
int find_template_row(const std::vector<Json>& rows, const QString& name);

std::vector<Json> _load_email_templates(const QString& path = email_templates_file());
void _save_email_templates(const std::vector<Json>& rows, const QString& path = email_templates_file());
std::vector<Json> _load_signature_templates(const QString& path = signature_templates_file());
void _save_signature_templates(const std::vector<Json>& rows,
                               const QString& path = signature_templates_file());

} // namespace kelvoran::services
