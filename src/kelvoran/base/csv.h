#pragma once
// CSV records as more than one subsystem reads and writes them: the code lists and price lists
// (codes, prices) and the address book's exchange file (services).

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <vector>

namespace kelvoran {

// CSV records with double-quote quoting ("" inside quotes is one quote; line breaks inside quotes
// belong to the field). Records end at \n, \r\n or \r; empty lines give no record.
std::vector<QStringList> read_csv_records(const QString& text, QChar delimiter);

// A field as a comma-separated file writes it: in double quotes (an inner quote doubled) only when
// it holds a comma, a double quote or a line break.
QString csv_field(const QString& value);

// One record of such fields joined by commas and ended by CR LF, appended to out as UTF-8.
void append_csv_record(QByteArray& out, const QStringList& fields);

// The text of a CSV file's bytes: UTF-8 with or without a byte-order mark; an invalid sequence reads
// as the replacement character and the rest of the text stays as it is.
QString decode_csv_bytes(const QByteArray& bytes);

} // namespace kelvoran
