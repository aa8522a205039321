/*
 * Builds a quote's HTML, as a whole page of blocks or as the price table alone, and decodes
 * embedded images for Qt's rich-text document. Both builders read the settings into one Look and
 * hand it to the style sheet and to table_markup(), so the table follows the same rules in either
 * form. The page walks the quote's blocks in order and leaves out those for which block_html()
 * gives an empty string. Texts of settings, rows and blocks are escaped on their way into an
 * element. The logo is written as a data URI, which QuoteTextDocument::loadResource() can turn
 * back into an image.
 */
#include "kelvoran/quotes/quote_html.h"

#include "kelvoran/quotes/quote_layout.h"
#include "kelvoran/quotes/quote_state.h"

#include <QImage>
#include <QUrl>

#include <algorithm>
#include <cmath>

namespace kelvoran::quotes {

namespace {

// The value is cut towards zero and clamped while still a double, because converting a double
// outside the int range is undefined. For the range 8 to 18, 12.9 gives 12 and 300 gives 18.
int whole_setting(const Json& settings, std::string_view key, double fallback, int low, int high)
{
    const double value = _as_float(setting(settings, key), fallback);
    return static_cast<int>(std::clamp(std::trunc(value), static_cast<double>(low), static_cast<double>(high)));
}

// Escaped text with its line breaks kept as breaks.
QString escaped_lines(const QString& text)
{
    // Escaping comes first, or the inserted break tags would be escaped too. CR LF pairs are
    // folded to LF before the breaks go in, so each pair gives one break and leaves no CR behind.
    QString out = _html_escape(text);
    out.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    out.replace(QLatin1Char('\n'), QLatin1String("<br>"));
    return out;
}

// The appearance of one quote, read once by read_look() and then passed along, so that the style
// sheet and the colours written on the rows agree.
struct Look
{
    QString family;
    int size = 13;
    int title_size = 24;
    QString header_bg, header_text, heading_text, body_bg, body_text, total_bg;
    bool bordered = false;
};

Look read_look(const Json& settings)
{
    Look look;
    look.family = _quote_font_family(settings);
    look.size = _quote_text_size(settings);
    look.title_size = _quote_title_size(settings);
    look.header_bg = _settings_color(settings, "header_bg", QStringLiteral("#2b2f38"));
    look.header_text = _settings_color(settings, "header_text", QStringLiteral("#ffffff"));
    look.heading_text = _settings_color(settings, "heading_text", QStringLiteral("#111827"));
    look.body_bg = _settings_color(settings, "body_bg", QStringLiteral("#ffffff"));
    look.body_text = _settings_color(settings, "body_text", QStringLiteral("#111827"));
    look.total_bg = _settings_color(settings, "total_bg", QStringLiteral("#e5e7eb"));
    look.bordered = text_setting(settings, "pdf_layout") == QLatin1String("table");
    return look;
}

// flow is true for the whole page and adds the rules for the page frame, the notes and the text
// blocks; the table fragment gets just the body font and the table rules.
QString style_rules(const Look& look, bool flow)
{
    const QString size = QString::number(look.size) + QStringLiteral("px");
    QStringList rules;
    const auto rule = [&rules](const QString& selector, const QString& body) {
        rules.push_back(selector + QStringLiteral(" { ") + body + QStringLiteral(" }"));
    };
    // Both values go into one arg() call, which replaces the markers in a single pass, so a font
    // name containing %2 stays as it is.
    QString body = QStringLiteral("font-family: \"%1\", Arial, Helvetica, sans-serif; color: %2; margin: 0;")
                       .arg(look.family, look.body_text);
    if (flow)
        body += QStringLiteral(" background: #ffffff; padding: 0;");
    rule(QStringLiteral("body"), body);
    if (flow) {
        rule(QStringLiteral(".page"), QStringLiteral("background: #ffffff; max-width: 900px; width: auto; min-height: 0; "
                                                     "margin: 0; padding: 0; box-shadow: none; position: relative;"));
        rule(QStringLiteral(".quote-block"), QStringLiteral("margin-bottom: 14px;"));
        rule(QStringLiteral("h1"), QStringLiteral("font-size: %1px; margin: 0 0 12px;").arg(look.title_size));
        rule(QStringLiteral(".meta"), QStringLiteral("line-height: 1.55; font-size: 13px;"));
        rule(QStringLiteral(".custom-header"),
             QStringLiteral("margin: 18px 0 26px; line-height: 1.45; font-size: %1; color: %2;").arg(size, look.body_text));
        rule(QStringLiteral(".logo"), QStringLiteral("max-width: 100%; max-height: 90px;"));
        rule(QStringLiteral(".logo-position"), QStringLiteral("width: 100%;"));
    }
    // The fixed layout makes the column widths from table_markup() hold; the td rule then breaks
    // long words inside their cell instead of letting them run over.
    rule(QStringLiteral("table"), QStringLiteral("width: 100%; border-collapse: collapse; table-layout: fixed; font-size: %1;").arg(size));
    rule(QStringLiteral("th"), QStringLiteral("text-align: left; font-weight: 700; padding: 6px 7px;"));
    rule(QStringLiteral("td"), QStringLiteral("vertical-align: top; padding: 5px 7px; overflow-wrap: anywhere; word-break: normal;"));
    rule(QStringLiteral(".num"), QStringLiteral("text-align: right; white-space: nowrap;"));
    rule(QStringLiteral(".budget-table thead th"),
         QStringLiteral("background: %1; color: %2; border: 1px solid #b7bec8;").arg(look.header_bg, look.header_text));
    rule(QStringLiteral(".budget-table td"), QStringLiteral("border: 1px solid #d4dae2;"));
    rule(QStringLiteral(".budget-table tr.heading td"), QStringLiteral("font-weight: 700;"));
    rule(QStringLiteral(".text-rows tr.heading td"),
         QStringLiteral("font-weight: 700; color: %1; padding-top: 10px;").arg(look.heading_text));
    rule(QStringLiteral(".text-rows th, .text-rows td"), QStringLiteral("border: 0;"));
    // This selector is more specific than the border: 0 rule for text rows, so the summary cells
    // keep their border in both layouts.
    rule(QStringLiteral(".budget-table tfoot td, .text-rows tfoot td"),
         QStringLiteral("background: %1; color: %2; font-weight: 600; padding: 5px 7px; border: 1px solid #d4dae2;")
             .arg(look.total_bg, look.body_text));
    rule(QStringLiteral("tfoot td:last-child"), QStringLiteral("text-align: right; white-space: nowrap;"));
    rule(QStringLiteral("tfoot .grand td"), QStringLiteral("font-weight: 700;"));
    if (flow) {
        rule(QStringLiteral(".notes"), QStringLiteral("margin-top: 28px; font-size: 13px; line-height: 1.5;"));
        rule(QStringLiteral(".custom-footer"),
             QStringLiteral("margin-top: 34px; padding-top: 12px; border-top: 1px solid #d4dae2; font-size: %1; "
                            "line-height: 1.45; color: %2;")
                 .arg(size, look.body_text));
        rule(QStringLiteral(".free-text"), QStringLiteral("line-height: 1.45; font-size: %1; color: %2;").arg(size, look.body_text));
        rule(QStringLiteral(".two-col-block"), QStringLiteral("width: 100%; border-collapse: collapse; table-layout: fixed;"));
        rule(QStringLiteral(".two-col-block td"),
             QStringLiteral("border: 0; padding: 0; line-height: 1.45; font-size: %1; color: %2;").arg(size, look.body_text));
        rule(QStringLiteral(".two-col-left"), QStringLiteral("text-align: left; padding-right: 14px;"));
        rule(QStringLiteral(".two-col-right"), QStringLiteral("text-align: right; padding-left: 14px;"));
    }
    return rules.join(QLatin1Char('\n'));
}

bool is_number_column(const QString& key)
{
    return key == QLatin1String("qty") || key == QLatin1String("unit_price") || key == QLatin1String("total");
}

// Keeps the order of the rows. A value that is no array gives an empty one, and the table then has
// just its header and summary.
Json included_rows(const Json& rows)
{
    Json included = Json::array();
    if (rows.is_array()) {
        for (const Json& row : rows) {
            if (is_included(row))
                included.push_back(row);
        }
    }
    return included;
}

QString table_markup(const Json& settings, const Look& look, const Json& rows,
                     const std::vector<VisibleColumn>& columns)
{
    // From here on only the printed rows are used: totals[i] belongs to printed[i], and the
    // subtotal and the VAT leave out excluded rows. Indexing the totals with a position in rows
    // would pair headings with wrong amounts.
    const Json printed = included_rows(rows);
    QString out;
    // The width also as an attribute: the rich-text engine reads a table's width from it alone.
    // Text rows have no cell borders but the summary's, so they look the same with separate
    // borders and no spacing, and the engine lays a long table out a third faster without
    // collapsing borders (it looks every cell's neighbours up again for each edge).
    out += look.bordered ? QStringLiteral("<table class=\"budget-table\" width=\"100%\">")
                         : QStringLiteral("<table class=\"text-rows\" width=\"100%\" cellspacing=\"0\" "
                                          "style=\"border-collapse: separate\">");
    double sum = 0.0;
    for (const VisibleColumn& c : columns)
        sum += c.width;
    out += QStringLiteral("<colgroup>");
    for (const VisibleColumn& c : columns) {
        // Widths become shares of their sum, rounded to two decimals: 200, 100 and 300 give 33.33,
        // 16.67 and 50 percent. With a sum of 0 each share is 0, which avoids a division by zero.
        const double pct = sum > 0.0 ? c.width / sum * 100.0 : 0.0;
        out += QStringLiteral("<col style=\"width: %1%\">").arg(_qty(std::round(pct * 100.0) / 100.0));
    }
    out += QStringLiteral("</colgroup><thead><tr>");
    const auto cell_class = [](const VisibleColumn& c) {
        return is_number_column(c.key) ? QStringLiteral("num") : QString();
    };
    // The header colours are written on each cell because the style rule for them covers the
    // bordered table alone.
    for (const VisibleColumn& c : columns) {
        out += QStringLiteral("<th class=\"%1\" style=\"background: %2; color: %3\">%4</th>")
                   .arg(cell_class(c), look.header_bg, look.header_text, _html_escape(c.label));
    }
    out += QStringLiteral("</tr></thead><tbody>");
    const std::vector<double> totals = _display_totals(printed);
    for (std::size_t i = 0; i < printed.size(); ++i) {
        const Json& row = printed[i];
        const bool heading = is_heading(row);
        out += heading ? QStringLiteral("<tr class=\"heading\" style=\"background: %1; color: %2\">")
                             .arg(_heading_bg(settings, row), look.heading_text)
                       : QStringLiteral("<tr class=\"item\" style=\"background: %1; color: %2\">")
                             .arg(look.body_bg, look.body_text);
        for (const VisibleColumn& c : columns) {
            const QString value = heading ? _heading_cell_value(row, totals[i], c.key) : _offer_cell_value(row, c.key);
            out += QStringLiteral("<td class=\"%1\">%2</td>").arg(cell_class(c), _html_escape(value));
        }
        out += QStringLiteral("</tr>");
    }
    out += QStringLiteral("</tbody><tfoot>");
    const double subtotal = _quote_total(printed);
    const VatSummary vat = _vat_summary(settings, subtotal);
    // The label covers all columns but the last, which holds the amount: six columns give a span
    // of 5. The lower bound of 1 keeps the colspan valid with one column or none.
    const int span = std::max(1, static_cast<int>(columns.size()) - 1);
    const auto summary = [&](const char* cls, const QString& label, double amount) {
        out += QStringLiteral("<tr class=\"%1\"><td colspan=\"%2\">%3</td><td class=\"num\">%4</td></tr>")
                   .arg(QString::fromUtf8(cls), QString::number(span), _html_escape(label), _money(amount));
    };
    summary("summary", vat.subtotal_label, subtotal);
    summary("summary", vat.vat_label, vat.vat);
    summary("summary grand", vat.total_label, vat.total_with_vat);
    out += QStringLiteral("</tfoot></table>");
    return out;
}

QString head(const Look& look, bool flow)
{
    return QStringLiteral("<head><meta charset=\"utf-8\"><style>\n") + style_rules(look, flow)
        + QStringLiteral("\n</style></head>");
}

// Dispatches on the block's type. An unknown type gives an empty string, like a note or logo
// without content, and _quote_html() then skips the block.
QString block_html(const Json& settings, const Look& look, const Json& rows, const Json& logo, const Json& block)
{
    const QString type = json_string(block, "type");
    const auto note = [&](std::string_view key, const char* cls) {
        const QString text = text_setting(settings, key).trimmed();
        if (text.isEmpty())
            return QString();
        return QStringLiteral("<div class=\"%1\">%2</div>").arg(QString::fromUtf8(cls), escaped_lines(text));
    };
    if (type == QLatin1String("title"))
        return QStringLiteral("<h1>") + _html_escape(text_setting(settings, "title")) + QStringLiteral("</h1>");
    if (type == QLatin1String("meta")) {
        // All three texts go in with one arg() call: a client name containing %2 is then not taken
        // for the next marker.
        return QStringLiteral("<div class=\"meta\">Client: %1<br>Offer no: %2<br>Date: %3</div>")
            .arg(_html_escape(text_setting(settings, "client")), _html_escape(text_setting(settings, "offer_no")),
                 _html_escape(text_setting(settings, "date")));
    }
    if (type == QLatin1String("logo")) {
        const QString uri = _logo_data_uri(logo);
        if (uri.isEmpty())
            return {};
        // Same cut and clamp as in whole_setting(), but read from the block: a width of 1000
        // becomes 400 and an x_pct of -5 becomes 0.
        const auto whole = [&](std::string_view key, double fallback, double low, double high) {
            const double value = _as_float(member(block, key), fallback);
            return static_cast<int>(std::clamp(std::trunc(value), low, high));
        };
        const int width = whole("width", 170.0, 60.0, 400.0);
        const int pct = whole("x_pct", 50.0, 0.0, 100.0);
        // The padding is a share of the container's width and the shift a share of the image's own
        // width. So 0 puts the logo at the left edge, 50 in the centre and 100 at the right edge:
        // in a container of 900, an image 200 wide at 50 percent starts at 450 - 100 = 350.
        return QStringLiteral("<div class=\"logo-position\" style=\"padding-left: %1%; text-align: left\">"
                              "<img class=\"logo\" style=\"max-width: %2px; transform: translateX(-%1%)\" "
                              "src=\"%3\" alt=\"Logo\"></div>")
            .arg(QString::number(pct), QString::number(width), _html_escape(uri));
    }
    if (type == QLatin1String("header_note"))
        return note("header_note", "custom-header");
    if (type == QLatin1String("table"))
        return table_markup(settings, look, rows, _visible_offer_columns(settings));
    if (type == QLatin1String("notes"))
        return note("notes", "notes");
    if (type == QLatin1String("footer_note"))
        return note("footer_note", "custom-footer");
    if (type == QLatin1String("free_text")) {
        // The text is not trimmed, unlike the notes, so blanks alone still make a block.
        const QString text = escaped_lines(json_string(block, "text"));
        return text.isEmpty() ? QString() : QStringLiteral("<div class=\"free-text\">") + text + QStringLiteral("</div>");
    }
    if (type == QLatin1String("two_col_text")) {
        return QStringLiteral("<table class=\"two-col-block\"><tr><td class=\"two-col-left\">%1</td>"
                              "<td class=\"two-col-right\">%2</td></tr></table>")
            .arg(escaped_lines(json_string(block, "left_text")), escaped_lines(json_string(block, "right_text")));
    }
    return {};
}

} // namespace

// Each character is looked at once, so the ampersand of an entity just written is not escaped
// again. Both quote characters are covered, which makes the result fit for quoted attribute values
// as well as for element text.
QString _html_escape(const QString& text)
{
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        switch (c.unicode()) {
        case '&':
            out += QLatin1String("&amp;");
            break;
        case '<':
            out += QLatin1String("&lt;");
            break;
        case '>':
            out += QLatin1String("&gt;");
            break;
        case '"':
            out += QLatin1String("&quot;");
            break;
        case '\'':
            out += QLatin1String("&#x27;");
            break;
        default:
            out += c;
        }
    }
    return out;
}

// Only strings and numbers have a text here; null, booleans, arrays and objects give an empty one.
// The string check must stand before get_ref(), which reads the value as a string.
QString _html_escape(const Json& value)
{
    if (value.is_string())
        return _html_escape(from_utf8(value.get_ref<const std::string&>()));
    if (value.is_number())
        return _html_escape(json_to_qstring(value));
    return {};
}

// An empty result means no logo, and block_html() then gives nothing for the block. The data must
// be a JSON string and is passed on as it stands, so it has to be base64 text already.
QString _logo_data_uri(const Json& logo)
{
    if (!logo.is_object())
        return {};
    const QString data = json_string(logo, "data");
    if (!member(logo, "data").is_string() || data.isEmpty())
        return {};
    const QString name = json_string(logo, "name").toLower();
    // The type follows the ending of the name, whatever its case; a name with another ending or
    // none counts as PNG. The bytes are not looked at.
    QString type = QStringLiteral("image/png");
    if (name.endsWith(QLatin1String(".jpg")) || name.endsWith(QLatin1String(".jpeg")))
        type = QStringLiteral("image/jpeg");
    else if (name.endsWith(QLatin1String(".bmp")))
        type = QStringLiteral("image/bmp");
    return QStringLiteral("data:") + type + QStringLiteral(";base64,") + data;
}

QString _quote_font_family(const Json& settings)
{
    QString family = text_setting(settings, "font_family").trimmed();
    // The name stands inside a quoted style value: characters that would end it are dropped.
    static const QString closing = QStringLiteral("\"\\<>;{}");
    family.removeIf([](QChar c) { return closing.contains(c) || c.unicode() < 0x20; });
    // Tested after the filter, so a name made up of dropped characters alone also becomes Arial.
    return family.isEmpty() ? QStringLiteral("Arial") : family;
}

int _quote_text_size(const Json& settings)
{
    // In pixels; style_rules() uses this size for the table, the header and footer notes and the
    // text blocks.
    return whole_setting(settings, "table_font_size", 13.0, 8, 18);
}

int _quote_title_size(const Json& settings)
{
    return whole_setting(settings, "title_font_size", 24.0, 16, 40);
}

// One block with both coordinates is enough; a block with x alone or y alone does not count.
bool _has_positioned_quote_blocks(const Json& settings)
{
    for (const Json& block : _quote_blocks(settings)) {
        if (find_member(block, "x") != nullptr && find_member(block, "y") != nullptr)
            return true;
    }
    return false;
}

QString _quote_html(const Json& settings, const Json& rows, const Json& logo)
{
    const Look look = read_look(settings);
    QString out = QStringLiteral("<!DOCTYPE html>\n<html>") + head(look, true)
        + QStringLiteral("<body><div class=\"page\">\n");
    QStringList blocks;
    for (const Json& block : _quote_blocks(settings)) {
        const QString content = block_html(settings, look, rows, logo, block);
        // A wrapper around nothing would still add its bottom margin of 14px.
        if (content.isEmpty())
            continue;
        // arg() runs on the opening tag alone and the content is appended afterwards, so percent
        // signs in the quote's texts are left untouched.
        blocks.push_back(QStringLiteral("<div class=\"quote-block\" style=\"text-align: %1\">").arg(_align_css(block))
                         + content + QStringLiteral("</div>"));
    }
    out += blocks.join(QLatin1Char('\n'));
    out += QStringLiteral("\n</div></body></html>");
    return out;
}

// The table without the page around it: the style sheet comes without the flow rules, and the
// columns first go through _columns_for_table_width(), which also receives the empty optional when
// no width is given.
QString _quote_table_fragment(const Json& settings, const Json& rows, std::optional<double> table_width)
{
    const Look look = read_look(settings);
    const std::vector<VisibleColumn> columns = _columns_for_table_width(_visible_offer_columns(settings), table_width);
    return QStringLiteral("<html>") + head(look, false) + QStringLiteral("<body>")
        + table_markup(settings, look, rows, columns) + QStringLiteral("</body></html>");
}

// Answers image requests for data URIs and nothing else. Other requests get an empty QVariant
// without a call to the base class, so no file is loaded through this method.
QVariant QuoteTextDocument::loadResource(int type, const QUrl& name)
{
    if (type != QTextDocument::ImageResource || name.scheme() != QLatin1String("data"))
        return {};
    // data:<type>;base64,<data>
    const QString path = name.toString(QUrl::FullyEncoded);
    // The header ends at the first comma. A URI that is not marked as base64 is turned down, since
    // its data would need percent-decoding instead.
    const qsizetype comma = path.indexOf(QLatin1Char(','));
    if (comma < 0 || !path.left(comma).endsWith(QLatin1String(";base64")))
        return {};
    const QByteArray bytes = QByteArray::fromBase64(path.mid(comma + 1).toLatin1());
    QImage image;
    // loadFromData() recognises the format from the bytes, so the type named in the URI, which
    // _logo_data_uri() takes from the file name, need not match them.
    if (!image.loadFromData(bytes))
        return {};
    return image;
}

} // namespace kelvoran::quotes
