#pragma once
// The printed quote as rich text: the whole flow document (every block one under the other) and
// the quote table alone for a laid-out page, with the style rules both share. Every text of the
// quote is written as characters, never as markup, and the documents load nothing but the logo
// carried inside the quote itself.

#include "kelvoran/base/json_io.h"

#include <QString>
#include <QTextDocument>

#include <optional>

namespace kelvoran::quotes {

// &, <, >, " and ' as character references.
QString _html_escape(const QString& text);
// The value as text (strings as they are, numbers in their short form, anything else empty).
QString _html_escape(const Json& value);

// "data:{type};base64,{data}" for a logo {name, data}; the type from the name's extension (JPEG,
// BMP, else PNG). Empty without a logo or its data.
QString _logo_data_uri(const Json& logo);

// The print settings read with their fallbacks and clamps.
QString _quote_font_family(const Json& settings);
int _quote_text_size(const Json& settings);
int _quote_title_size(const Json& settings);

// True once any block has both a stored x and y (the designer has placed the blocks).
bool _has_positioned_quote_blocks(const Json& settings);

// The flow document: every block in block order, the table of the included rows, the summary.
QString _quote_html(const Json& settings, const Json& rows, const Json& logo);

// The quote table alone, its columns fitted to the table width when there is one.
QString _quote_table_fragment(const Json& settings, const Json& rows, std::optional<double> table_width);

// A rich-text document that loads no resource from files or the network: only images carried in
// data: addresses are read.
class QuoteTextDocument : public QTextDocument
{
public:
    using QTextDocument::QTextDocument;

protected:
    QVariant loadResource(int type, const QUrl& name) override;
};

} // namespace kelvoran::quotes
