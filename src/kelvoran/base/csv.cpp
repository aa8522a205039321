/*
 * Turns CSV text into records and fields into CSV text. The reader walks the text once as a small
 * state machine, whose two flags tell whether it stands inside quotes and whether the current
 * field had any. decode_csv_bytes turns a file's bytes into text such as the reader takes.
 */
#include "kelvoran/base/csv.h"

#include <QStringDecoder>

namespace kelvoran {

std::vector<QStringList> read_csv_records(const QString& text, QChar delimiter)
{
    std::vector<QStringList> records;
    QStringList row;
    QString field;
    bool in_quotes = false;
    // Stays true after the closing quote, so a line holding just "" gives a record with one empty
    // field, while a blank line gives none.
    bool quoted = false;

    const auto end_field = [&]() {
        row.append(field);
        field.clear();
        quoted = false;
    };
    const auto end_record = [&]() {
        // Must be worked out before end_field, which adds to row and clears both field and quoted.
        const bool empty_line = row.isEmpty() && field.isEmpty() && !quoted;
        end_field();
        if (!empty_line)
            records.push_back(row);
        row.clear();
    };

    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar ch = text.at(i);
        if (in_quotes) {
            if (ch == u'"') {
                if (i + 1 < text.size() && text.at(i + 1) == u'"') {
                    field.append(u'"');
                    ++i;
                } else {
                    in_quotes = false;
                }
            } else {
                field.append(ch);
            }
            continue;
        }
        // A quote opens a quoted field only at the field's start; in ab"c it is an ordinary
        // character.
        if (ch == u'"' && field.isEmpty() && !quoted) {
            in_quotes = true;
            quoted = true;
        } else if (ch == delimiter) {
            end_field();
        } else if (ch == u'\n' || ch == u'\r') {
            if (ch == u'\r' && i + 1 < text.size() && text.at(i + 1) == u'\n')
                ++i;
            end_record();
        } else {
            field.append(ch);
        }
    }
    // The last line may lack a line break. An unclosed quote also ends here, with the text read so
    // far as its field.
    if (!row.isEmpty() || !field.isEmpty() || quoted)
        end_record();
    return records;
}

QString csv_field(const QString& value)
{
    bool needs_quotes = false;
    for (const QChar ch : value) {
        if (ch == u',' || ch == u'"' || ch == u'\n' || ch == u'\r') {
            needs_quotes = true;
            break;
        }
    }
    if (!needs_quotes)
        return value;
    // Doubling comes before the outer quotes are added: say "hi" becomes "say ""hi""".
    QString quoted = value;
    quoted.replace(QStringLiteral("\""), QStringLiteral("\"\""));
    return u'"' + quoted + u'"';
}

void append_csv_record(QByteArray& out, const QStringList& fields)
{
    for (qsizetype i = 0; i < fields.size(); ++i) {
        if (i > 0)
            out.append(',');
        out.append(csv_field(fields[i]).toUtf8());
    }
    out.append("\r\n");
}

QString decode_csv_bytes(const QByteArray& bytes)
{
    QByteArrayView view(bytes);
    if (view.startsWith("\xEF\xBB\xBF"))
        view = view.sliced(3);
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    return decoder.decode(view);
}

} // namespace kelvoran
