/*
 * Checks the HTML built for price quotes: the flow document from _quote_html, the table alone from
 * _quote_table_fragment, and the small readers of settings behind them. The markup tests build a
 * settings map and look for exact pieces of HTML, so a change in attribute order or spacing fails
 * here too. Where markup alone proves little, the HTML is loaded into a QuoteTextDocument and the
 * text or table formats that come out are read back. The last test takes that document by itself
 * and checks which resources it agrees to load.
 */
#include "kelvoran/quotes/quote_html.h"

#include <QBuffer>
#include <QImage>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextTable>

#include <gtest/gtest.h>

namespace kelvoran::testing {
namespace {

using namespace kelvoran::quotes;

Json json(const char* text)
{
    return Json::parse(text);
}

// Two rows count towards the sums: 12.5 times 10 is 125 under heading 1, and 1 times 75 lies
// outside it, 200 together. The row with include false has the high price 999, so it would stand
// out in a total that took it in. The bold tags in the plaster row are literal text that must
// survive escaping.
Json sample_rows()
{
    return json(R"([
        {"row_type": "heading", "code": "1", "description": "Walls"},
        {"row_type": "item", "code": "1.1", "description": "Plaster <b>thick</b>", "qty": 12.5, "unit": "m2", "base_unit": 10},
        {"row_type": "item", "code": "1.2", "description": "Left out", "qty": 1, "base_unit": 999, "include": false},
        {"row_type": "item", "code": "2.1", "description": "Roof", "qty": 1, "base_unit": 75}
    ])");
}

// The plain text a rich-text document shows for the HTML.
QString shown_text(const QString& html)
{
    QuoteTextDocument document;
    document.setHtml(html);
    return document.toPlainText();
}

TEST(QuoteHtml, EscapesEveryMarkupCharacter)
{
    // The ampersand of an entity already in the text is escaped again, so the input &lt; is shown
    // as those four characters and not as a less-than sign.
    EXPECT_EQ(_html_escape(QStringLiteral("<b>A&B</b> \"q\" 'x' &lt;")),
              QStringLiteral("&lt;b&gt;A&amp;B&lt;/b&gt; &quot;q&quot; &#x27;x&#x27; &amp;lt;"));
    // Values that are no strings are accepted as well: null and lists give empty text, a number
    // gives its digits.
    EXPECT_EQ(_html_escape(Json()), QString());
    EXPECT_EQ(_html_escape(Json(12.5)), QStringLiteral("12.5"));
    EXPECT_EQ(_html_escape(Json::array()), QString());

    Json settings = Json::object();
    settings["client"] = "<b>Acme</b>";
    settings["title"] = "&lt; Offer";
    settings["notes"] = "<img src='file:logo.png'>";
    settings["column_labels"] = json(R"({"description": "<i>What</i>"})");
    // Reading the HTML back through the rich-text parser undoes exactly one level of escaping. A
    // text left raw would lose its tags here, and one escaped twice would show entities, so
    // finding the literal input proves that it was escaped once on the way.
    const QString text = shown_text(_quote_html(settings, sample_rows(), nullptr));
    for (const char* shown : {"Client: <b>Acme</b>", "&lt; Offer", "<img src='file:logo.png'>", "<i>What</i>",
                              "Plaster <b>thick</b>"}) {
        EXPECT_TRUE(text.contains(QString::fromUtf8(shown))) << shown << "\n" << text.toStdString();
    }
    const QString fragment = shown_text(_quote_table_fragment(settings, sample_rows(), std::nullopt));
    EXPECT_TRUE(fragment.contains(QStringLiteral("Plaster <b>thick</b>")));
    EXPECT_TRUE(fragment.contains(QStringLiteral("<i>What</i>")));
}

// Eight blocks go in and four come out. Title, header note, two-column text and table are written;
// the blank notes, the empty footer note, the empty free text and the unknown type leave no
// wrapper behind.
TEST(QuoteHtml, BlocksOfTheFlowDocument)
{
    Json settings = Json::object();
    settings["title"] = "";
    // Two spaces count as empty, so the notes block is dropped although its setting exists.
    settings["notes"] = "  ";
    settings["header_note"] = "First\nSecond";
    settings["footer_note"] = "";
    settings["quote_blocks"] = json(R"([{"type": "title"}, {"type": "header_note", "align": "center"},
        {"type": "notes"}, {"type": "footer_note"}, {"type": "free_text", "text": ""},
        {"type": "two_col_text"}, {"type": "table"}, {"type": "unknown"}])");
    const QString html = _quote_html(settings, sample_rows(), nullptr);
    EXPECT_TRUE(html.startsWith(QStringLiteral("<!DOCTYPE html>")));
    // An empty title still prints its heading element, unlike the empty notes and footer. The
    // block has no align of its own, which gives left.
    EXPECT_TRUE(html.contains(QStringLiteral("<div class=\"quote-block\" style=\"text-align: left\"><h1></h1></div>")));
    EXPECT_TRUE(html.contains(QStringLiteral(
        "<div class=\"quote-block\" style=\"text-align: center\"><div class=\"custom-header\">First<br>Second</div>")));
    EXPECT_FALSE(html.contains(QStringLiteral("class=\"notes\"")));
    EXPECT_FALSE(html.contains(QStringLiteral("class=\"custom-footer\"")));
    EXPECT_FALSE(html.contains(QStringLiteral("class=\"free-text\"")));
    // Neither text is set, yet both cells are written, so this block keeps its two-column shape
    // when empty.
    EXPECT_TRUE(html.contains(QStringLiteral(
        "<table class=\"two-col-block\"><tr><td class=\"two-col-left\"></td><td class=\"two-col-right\"></td></tr></table>")));
    // This count also covers the unknown type: a wrapper written for it would make five.
    EXPECT_EQ(html.count(QStringLiteral("class=\"quote-block\"")), 4);
    // Without a logo the logo block is left out.
    EXPECT_FALSE(html.contains(QStringLiteral("logo-position\" style")));
    // Style rules of the flow document only in the flow document.
    EXPECT_TRUE(html.contains(QStringLiteral(".page {")));
    // The fragment is given the same settings, including the title block, and still holds only the
    // table with the styles it needs.
    const QString fragment = _quote_table_fragment(settings, sample_rows(), std::nullopt);
    EXPECT_FALSE(fragment.contains(QStringLiteral(".page {")));
    EXPECT_FALSE(fragment.contains(QStringLiteral("<h1>")));
    EXPECT_TRUE(fragment.contains(QStringLiteral("tfoot .grand td {")));
}

TEST(QuoteHtml, LogoPaddingWidthAndType)
{
    // Each case puts one logo block through the whole document. A missing x_pct gives 50 and a
    // missing or non-numeric width gives 170. Given numbers are held to 0 to 100 percent and 60 to
    // 400 pixels, so 20 becomes 60 and 9000 becomes 400, and fractions are cut off: 33.9 gives 33.
    const struct
    {
        const char* block;
        const char* padding;
        const char* width;
    } cases[] = {
        {R"({"type": "logo"})", "padding-left: 50%", "max-width: 170px"},
        {R"({"type": "logo", "width": 20, "x_pct": -5})", "padding-left: 0%", "max-width: 60px"},
        {R"({"type": "logo", "width": 9000, "x_pct": 250})", "padding-left: 100%", "max-width: 400px"},
        {R"({"type": "logo", "width": "abc", "x_pct": 33.9})", "padding-left: 33%", "max-width: 170px"},
    };
    // The upper-case extension must still be recognised, as the cases expect image/jpeg for it.
    const Json logo = json(R"({"name": "Firm.JPG", "data": "QUJD"})");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.block);
        Json settings = Json::object();
        settings["quote_blocks"] = Json::array({json(c.block)});
        const QString html = _quote_html(settings, Json::array(), logo);
        EXPECT_TRUE(html.contains(QString::fromUtf8(c.padding) + QStringLiteral("; text-align: left")));
        EXPECT_TRUE(html.contains(QString::fromUtf8(c.width)));
        EXPECT_TRUE(html.contains(QStringLiteral("src=\"data:image/jpeg;base64,QUJD\" alt=\"Logo\"")));
    }
    EXPECT_EQ(_logo_data_uri(json(R"({"name": "a.bmp", "data": "AA=="})")), QStringLiteral("data:image/bmp;base64,AA=="));
    // An extension with no image type of its own here, such as svg, is labelled as png. Data that
    // is empty or no string, or a null logo, gives an empty URI.
    EXPECT_EQ(_logo_data_uri(json(R"({"name": "a.svg", "data": "AA=="})")), QStringLiteral("data:image/png;base64,AA=="));
    EXPECT_EQ(_logo_data_uri(json(R"({"name": "a.png", "data": ""})")), QString());
    EXPECT_EQ(_logo_data_uri(json(R"({"name": "a.png", "data": 5})")), QString());
    EXPECT_EQ(_logo_data_uri(nullptr), QString());
    // Damaged data cannot leave the attribute.
    const QString html = _quote_html(json(R"({"quote_blocks": [{"type": "logo"}]})"), Json::array(),
                                     json(R"({"name": "a.png", "data": "x\" onload=\"y"})"));
    // The needle ends with the real closing quote, which proves that the attribute runs on to the
    // end of the data and that both inner quotes were escaped.
    EXPECT_TRUE(html.contains(QStringLiteral("base64,x&quot; onload=&quot;y\"")));
}

TEST(QuoteHtml, ColumnsHeadingsAndSummary)
{
    Json settings = Json::object();
    settings["offer_columns"] = json(R"(["description", "total"])");
    // The widths are turned into shares of their sum: 300 of 400 is 75 percent and 100 of 400 is
    // 25 percent.
    settings["column_widths"] = json(R"({"description": 300, "total": 100})");
    settings["vat_percent"] = 24;
    const QString html = _quote_table_fragment(settings, sample_rows(), std::nullopt);
    EXPECT_TRUE(html.contains(QStringLiteral("<table class=\"text-rows\" width=\"100%\" cellspacing=\"0\" "
                                             "style=\"border-collapse: separate\"><colgroup><col style=\"width: 75%\">"
                                             "<col style=\"width: 25%\"></colgroup>")));
    EXPECT_TRUE(html.contains(QStringLiteral("<th class=\"num\" style=\"background: #2b2f38; color: #ffffff\">Total</th>")));
    // The heading totals its included items only; the left-out row is not printed.
    EXPECT_TRUE(html.contains(QStringLiteral("<td class=\"\">Walls</td><td class=\"num\">125.00</td>")));
    EXPECT_FALSE(html.contains(QStringLiteral("Left out")));
    // 125 plus 75 gives 200, VAT of 24 percent adds 48, and the grand total is 248. The label
    // spans all columns but the last, which is one of two here.
    EXPECT_TRUE(html.contains(QStringLiteral(
        "<tr class=\"summary\"><td colspan=\"1\">Total excl. VAT</td><td class=\"num\">200.00</td></tr>")));
    EXPECT_TRUE(html.contains(QStringLiteral("<td colspan=\"1\">VAT 24%</td><td class=\"num\">48.00</td>")));
    EXPECT_TRUE(html.contains(QStringLiteral(
        "<tr class=\"summary grand\"><td colspan=\"1\">Total incl. VAT</td><td class=\"num\">248.00</td>")));

    // Only Total: the label still spans one column. Fitted to a table of 620: 298 of 620.
    settings["offer_columns"] = json(R"(["total"])");
    // One column less one would give a span of 0, so the span is held at 1.
    EXPECT_TRUE(_quote_table_fragment(settings, sample_rows(), std::nullopt).contains(QStringLiteral("<td colspan=\"1\">")));
    // Without these two keys the six default columns return, 567 wide in all, with 245 for the
    // description.
    settings.erase("offer_columns");
    settings.erase("column_widths");
    settings["pdf_layout"] = "table";
    // The missing 53 go to the description: 245 plus 53 is 298, and 298 of 620 is 48.06 percent.
    // The code column keeps its 72, which is 11.61 percent of the wider table. The label now spans
    // five of six columns.
    const QString fitted = _quote_table_fragment(settings, sample_rows(), 620.0);
    EXPECT_TRUE(fitted.contains(QStringLiteral("<table class=\"budget-table\" width=\"100%\">")));
    EXPECT_TRUE(fitted.contains(QStringLiteral("<col style=\"width: 11.61%\"><col style=\"width: 48.06%\">")));
    EXPECT_TRUE(fitted.contains(QStringLiteral("<td colspan=\"5\">")));
    // The flow document uses the columns unfitted: 245 of 567.
    EXPECT_TRUE(_quote_html(settings, sample_rows(), nullptr).contains(QStringLiteral("<col style=\"width: 43.21%\">")));
}

TEST(QuoteHtml, TextRowsKeepSeparateBordersWithoutSpacing)
{
    // Both styles as the rich-text engine reads them: text rows without collapsed borders and
    // without gaps between cells, the bordered table with collapsed borders.
    for (const char* layout : {"text", "table"}) {
        SCOPED_TRACE(layout);
        Json settings = Json::object();
        settings["pdf_layout"] = layout;
        QuoteTextDocument document;
        document.setHtml(_quote_html(settings, sample_rows(), nullptr));
        QTextTable* table = nullptr;
        // Takes the first table with more than two columns. The offer table has the six default
        // ones, so narrower layout tables are passed over. currentTable gives null for a block
        // outside a table.
        for (QTextBlock block = document.begin(); block.isValid() && !table; block = block.next()) {
            QTextCursor cursor(block);
            QTextTable* found = cursor.currentTable();
            if (found && found->columns() > 2)
                table = found;
        }
        // Must stop the test here, since the lines below use the pointer.
        ASSERT_NE(table, nullptr);
        const QTextTableFormat format = table->format();
        const bool bordered = std::string(layout) == "table";
        EXPECT_EQ(format.borderCollapse(), bordered);
        if (!bordered) {
            EXPECT_EQ(format.cellSpacing(), 0.0);
        }
        // The summary cells keep their border either way.
        const QTextTableCellFormat summary = table->cellAt(table->rows() - 1, 0).format().toTableCellFormat();
        // The last row is the grand total, and its first cell is the label.
        EXPECT_EQ(summary.leftBorder(), 1.0);
    }
}

// Covers the numeric limits and the cleaning of the font name. Table text defaults to 13 and is
// raised to at least 8, the title defaults to 24 and stops at 40, and fractions are cut off, so
// 17.9 gives 17. The value 1e300 does not fit an int and has to be limited before it is converted.
// Quotes, semicolons and braces are taken out of the font name, because they would end the style
// rule it stands in; the colon stays.
TEST(QuoteHtml, SettingsReadWithClamps)
{
    const struct
    {
        const char* settings;
        int size;
        int title;
        const char* family;
    } cases[] = {
        {R"({})", 13, 24, "Arial"},
        {R"({"table_font_size": "abc", "title_font_size": null, "font_family": ""})", 13, 24, "Arial"},
        {R"({"table_font_size": 3, "title_font_size": 99, "font_family": "No Such Font"})", 8, 40, "No Such Font"},
        {R"({"table_font_size": 17.9, "title_font_size": 1e300, "font_family": "A\"; } body { color: red"})", 17, 40,
         "A  body  color: red"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.settings);
        const Json settings = json(c.settings);
        EXPECT_EQ(_quote_text_size(settings), c.size);
        EXPECT_EQ(_quote_title_size(settings), c.title);
        EXPECT_EQ(_quote_font_family(settings), QString::fromUtf8(c.family));
    }
    EXPECT_FALSE(_has_positioned_quote_blocks(Json::object()));
    // A block counts as positioned only with both x and y. A y of 0 is a real position, so the
    // test must be for presence and not for a non-zero value.
    EXPECT_FALSE(_has_positioned_quote_blocks(json(R"({"quote_blocks": [{"type": "title", "x": 4}]})")));
    EXPECT_TRUE(_has_positioned_quote_blocks(json(R"({"quote_blocks": [{"type": "title", "x": 4, "y": 0}]})")));
}

TEST(QuoteHtml, DocumentLoadsOnlyDataImages)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QImage red(8, 8, QImage::Format_RGB32);
    red.fill(Qt::red);
    const QString file = dir.filePath(QStringLiteral("logo.png"));
    // A real, readable image is stored so that the refusals below cannot be explained by a missing
    // or broken file.
    ASSERT_TRUE(red.save(file));
    QByteArray png;
    QBuffer buffer(&png);
    ASSERT_TRUE(buffer.open(QIODevice::WriteOnly));
    ASSERT_TRUE(red.save(&buffer, "PNG"));

    QuoteTextDocument document;
    // With this base URL the relative name logo.png would lead to the stored image, so an invalid
    // result means that the document refused it.
    document.setBaseUrl(QUrl::fromLocalFile(dir.path() + QLatin1Char('/')));
    const QVariant from_file = document.resource(QTextDocument::ImageResource, QUrl::fromLocalFile(file));
    EXPECT_FALSE(from_file.isValid());
    EXPECT_FALSE(document.resource(QTextDocument::ImageResource, QUrl(QStringLiteral("logo.png"))).isValid());
    EXPECT_FALSE(document.resource(QTextDocument::ImageResource, QUrl(QStringLiteral("http://127.0.0.1:9/x.png"))).isValid());
    EXPECT_FALSE(document.resource(QTextDocument::StyleSheetResource, QUrl::fromLocalFile(file)).isValid());

    // The same picture as the file, now carried inside the URL, is the one form that loads.
    const QUrl data(QStringLiteral("data:image/png;base64,") + QString::fromLatin1(png.toBase64()));
    const QVariant image = document.resource(QTextDocument::ImageResource, data);
    ASSERT_TRUE(image.isValid());
    EXPECT_EQ(image.value<QImage>().size(), QSize(8, 8));
    // Text that does not decode as base64 gives an invalid variant rather than an empty image.
    EXPECT_FALSE(document.resource(QTextDocument::ImageResource, QUrl(QStringLiteral("data:image/png;base64,!!!"))).isValid());
}

} // namespace
} // namespace kelvoran::testing
