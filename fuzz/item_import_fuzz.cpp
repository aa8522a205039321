// Feeds arbitrary bytes to the import of used items, as a file picked in "Import Items" would reach
// it: the piecewise read of the item list, the candidates, their headings and labels, and the import
// of every candidate into a small project.
//
// The read must not depend on where the pieces are cut (the first byte chooses a small piece size,
// compared with one piece for the whole text), and a text the full JSON parser takes as a map must
// be read, giving that map's `items`. Every candidate becomes an item or is counted as skipped; no
// two items end up with one name and type; colours stay channels of 0 to 255; and the items survive
// the project file's own writing and reading unchanged.

#include "kelvoran/base/json_io.h"
#include "kelvoran/items/item_import_file.h"
#include "kelvoran/items/item_import_utils.h"
#include "kelvoran/project/models.h"

#include <QByteArray>
#include <QSet>
#include <QString>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

using namespace kelvoran;

[[noreturn]] void fail(const char* what, const std::string& detail)
{
    std::fprintf(stderr, "%s\n%s\n", what, detail.substr(0, 2000).c_str());
    std::abort();
}

std::string dumped(const item_import::ImportFileRead& read)
{
    return (read.ok ? std::string("ok ") : "refused ") +
           (read.ok ? dump_json(read.items) : read.error.toStdString());
}

std::vector<Item> small_project()
{
    std::vector<Item> items(3);
    items[0].name = QStringLiteral("Exterior wall");
    items[0].typ = QStringLiteral("Wall");
    items[1].name = QStringLiteral("Slab");
    items[1].typ = QStringLiteral("Area");
    items[2].name = QStringLiteral("Exterior wall (import duplicate)");
    items[2].typ = QStringLiteral("Roof");
    return items;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const std::size_t piece = size == 0 ? 1 : 1 + data[0] % 23;
    const item_import::ImportFileRead whole = item_import::read_import_items_bytes(bytes, 1u << 20);
    const item_import::ImportFileRead cut = item_import::read_import_items_bytes(bytes, piece);
    if (whole.ok != cut.ok || (whole.ok && dump_json(whole.items) != dump_json(cut.items)) ||
        whole.is_object != cut.is_object)
        fail("the piece size changed the reading", dumped(whole) + "\nvs\n" + dumped(cut));

    std::optional<Json> parsed;
    try {
        parsed = parse_json(std::string_view(reinterpret_cast<const char*>(data), size));
    } catch (const JsonError&) {
    }
    if (parsed && parsed->is_object()) {
        if (!whole.ok) {
            if (!whole.error.startsWith(QStringLiteral("The file is nested too deeply")))
                fail("a map the parser takes was refused", whole.error.toStdString());
            return 0;
        }
        const auto items = parsed->find("items");
        const Json expected = items == parsed->end() ? Json() : *items;
        if (dump_json(expected) != dump_json(whole.items))
            fail("the item list differs from the parser's",
                 dump_json(expected) + "\nvs\n" + dump_json(whole.items));
    }
    if (!whole.ok)
        return 0;

    const item_import::ImportCandidates split = item_import::build_import_item_candidates(whole.items);
    const std::vector<item_import::ImportGroupEntry> groups =
        item_import::build_import_item_groups(split.candidates);
    if (groups.size() != split.candidates.size())
        fail("a candidate is missing from the groups", dump_json(whole.items));
    for (const item_import::ImportGroupEntry& entry : groups) {
        if (entry.category.key.isEmpty() || !entry.category.heading.endsWith(QStringLiteral(" ITEMS")) ||
            item_import::import_item_display_label(*entry.record).isEmpty())
            fail("a heading or label is empty", dump_json(*entry.record));
    }

    const std::vector<Item> existing = small_project();
    const item_import::ImportResult result = item_import::import_selected_items(split.candidates, existing);
    if (result.items.size() + static_cast<std::size_t>(result.skipped) != split.candidates.size())
        fail("a candidate was neither imported nor counted", dump_json(whole.items));
    QSet<QString> name_types;
    for (const Item& item : existing)
        name_types.insert(item.name + QChar(0x1f) + item.typ);
    for (const Item& item : result.items) {
        if (item.name.trimmed().isEmpty() || item.typ.trimmed().isEmpty())
            fail("an item without name or type", dump_json(to_json(item)));
        const QString key = item.name + QChar(0x1f) + item.typ;
        if (name_types.contains(key))
            fail("two items of one name and type", dump_json(to_json(item)));
        name_types.insert(key);
        for (int channel : {item.color.r, item.color.g, item.color.b}) {
            if (channel < 0 || channel > 255)
                fail("a colour channel out of range", dump_json(to_json(item)));
        }
        const Json stored = to_json(item);
        // Compared as written: a NaN a file held in a field outside the kind rules stays NaN.
        if (dump_json(to_json(item_from_json(parse_json(dump_json(stored))))) != dump_json(stored))
            fail("an imported item did not survive the project file", dump_json(stored));
    }
    return 0;
}
