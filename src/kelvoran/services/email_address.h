#pragma once
// The one check an e-mail address passes before it reaches a header or the SMTP dialogue, and the
// cleaning of header texts: a line break in either would let a typed value add headers or
// commands of its own.

#include <QString>

namespace kelvoran::services {

// local@domain: one at sign with text on both sides, and no control characters, blanks, angle
// brackets, commas or further at signs anywhere. Surrounding blanks are not trimmed here: the
// caller trims what the user typed.
bool is_valid_email_address(const QString& address);

// The text with every CR, LF and other control character (tabs included) replaced by a blank, so
// that it stays on its header line.
QString header_text(const QString& text);

} // namespace kelvoran::services
