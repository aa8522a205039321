/*
 * Writes the remarks that stand beside budget quantities and merges the remarks of many
 * measurements into one. BudgetNotes turns a measurement into chunks joined by " | ": a gross/net
 * part, cut-outs, openings and footprints. The joining code parses such chunks back, adds up those
 * of the same kind and unit, and keeps other text once. Writers and readers share one text format,
 * so a changed label or number form on one side must be matched on the other. Areas taken from the
 * engine stay metric until they are converted for the row's unit.
 */
#include "kelvoran/budget/budget_notes.h"

#include "kelvoran/base/finite_sum.h"
#include "kelvoran/base/held_text.h"
#include "kelvoran/base/list_place.h"
#include "kelvoran/budget/budget_values.h"
#include "kelvoran/codes/units.h"
#include "kelvoran/project/project_state.h"
#include "kelvoran/project/wall_snapshot.h"
#include "kelvoran/quantities/item_type.h"
#include "kelvoran/quantities/live_estimate.h"
#include "kelvoran/quantities/value_recompute.h"
#include "kelvoran/templates/sublayer_payload.h"

#include <QHash>
#include <QRegularExpression>
#include <QSet>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>

namespace kelvoran {

using namespace budget_values;

namespace {

// Serves two purposes: areas and amounts up to this size count as nothing and get no note, and a
// count this close to a whole number is written as one.
constexpr double kTiny = 1e-9;
// A ratio from here up is a whole measurement whose cut-outs and openings can be counted; below it
// the notes say "(phase share)". It sits just under 1 so that shares that should add up to 1 but
// fall short by rounding still count as whole.
constexpr double kWhole = 0.999999;
// Both written between chunks and used to split them again in join_note_chunks. A bar without a
// blank on each side does not split.
const QString kSeparator = QStringLiteral(" | ");

QString two(double value)
{
    QString text;
    append_two_decimals(text, value);
    return text;
}

// Written into one text: every gross/net part of every row of a build passes here.
QString gross_net_text(double gross, double net, const QString& unit, const QString& basis)
{
    // The result has to stay readable by read_gross_net, which takes a unit only up to the next
    // blank or semicolon. A chunk whose unit holds a blank is not recognised there and is carried
    // on as plain text instead of being summed.
    QString text;
    text.reserve(48 + 2 * unit.size() + basis.size());
    text += QLatin1StringView("Gross: ");
    append_two_decimals(text, gross);
    text += QLatin1Char(' ');
    text += unit;
    text += QLatin1StringView("; Net: ");
    append_two_decimals(text, net);
    text += QLatin1Char(' ');
    text += unit;
    text += QLatin1StringView("; Budget: ");
    text += basis;
    return text;
}

// ---- Reading parts ---------------------------------------------------------------------------
//
// Notes are read by hand rather than by regular expressions: a budget build joins the notes of
// every measurement, and merged rows join thousands of them.

// A place in a chunk being read.
struct Cursor
{
    // A view into the caller's text, which must outlive the cursor and the views that number(),
    // unit() and rest() hand out.
    QStringView text;
    qsizetype at = 0;

    bool done() const { return at >= text.size(); }
    // The null character past the end lets callers compare with a colon, semicolon or parenthesis
    // without checking for the end first: the comparison just fails.
    QChar peek() const { return done() ? QChar() : text[at]; }
    // Optional blanks.
    void blanks()
    {
        while (!done() && text[at].isSpace())
            ++at;
    }
    // One or more blanks.
    bool some_blanks()
    {
        const qsizetype start = at;
        blanks();
        return at > start;
    }
    // Moves on only when the literal matches, in any letter case, and otherwise leaves the
    // position alone. It does not ask for a word boundary after the literal, so callers test the
    // following character themselves where it matters.
    bool word(QLatin1StringView literal)
    {
        if (text.mid(at).startsWith(literal, Qt::CaseInsensitive)) {
            at += literal.size();
            return true;
        }
        return false;
    }
    // Digits, optionally a point or comma and more digits; the text as read.
    std::optional<QStringView> number()
    {
        // No sign is accepted, so a chunk with a negative amount is not recognised and stays plain
        // text.
        const qsizetype start = at;
        while (!done() && text[at].isDigit())
            ++at;
        if (at == start)
            return std::nullopt;
        // The point or comma is taken only with a digit behind it: "12.50" is read whole, while
        // "12." yields "12" and leaves the point unread.
        if (at + 1 < text.size() && (text[at] == QLatin1Char('.') || text[at] == QLatin1Char(',')) &&
            text[at + 1].isDigit()) {
            at += 2;
            while (!done() && text[at].isDigit())
                ++at;
        }
        return text.mid(start, at - start);
    }
    // One or more characters that are no blank and not the stop character.
    std::optional<QStringView> unit(QChar stop)
    {
        const qsizetype start = at;
        while (!done() && !text[at].isSpace() && text[at] != stop)
            ++at;
        if (at == start)
            return std::nullopt;
        return text.mid(start, at - start);
    }
    QStringView rest() const { return text.mid(at); }
    // "<number> <unit>": optional blanks, the number, blanks, the unit up to a blank or `stop`.
    std::optional<std::pair<QStringView, QStringView>> amount(QChar stop)
    {
        // On failure the position may already have moved, so callers give up on the chunk rather
        // than try another reading from here. With a semicolon as stop, "12.50 m2; Net" yields
        // "12.50" and "m2" and leaves the cursor on the semicolon.
        blanks();
        const std::optional<QStringView> value = number();
        if (!value || !some_blanks())
            return std::nullopt;
        const std::optional<QStringView> label = unit(stop);
        if (!label)
            return std::nullopt;
        return std::make_pair(*value, *label);
    }
};

double read_number(QStringView text)
{
    // std::from_chars needs plain chars and knows only the point as decimal sign, hence the copy
    // with commas replaced: "12,5" becomes 12.5 whatever the locale. Text that does not fit the
    // buffer reads as 0.
    char buffer[64];
    if (text.size() >= static_cast<qsizetype>(sizeof buffer))
        return 0.0;
    qsizetype n = 0;
    for (const QChar ch : text)
        buffer[n++] = ch == QLatin1Char(',') ? '.' : static_cast<char>(ch.unicode() & 0x7f);
    double value = 0.0;
    const auto [end, error] = std::from_chars(buffer, buffer + n, value);
    // The whole text must be consumed and the value finite; anything else counts as 0, so a bad
    // number adds nothing to a sum.
    return error == std::errc() && end == buffer + n && std::isfinite(value) ? value : 0.0;
}

bool near_one(double count)
{
    return std::abs(count - 1.0) <= kTiny;
}

// One deduction as read from a note. The label is what gets written again, the case-folded key is
// what chunks are grouped by, so labels that differ only in case still merge.
struct DeductionChunk
{
    QString label;     // as written, "Openings:" for the opening labels
    QString label_key; // case-folded
    double amount = 0.0;
    QString unit;
    std::optional<double> count;
    QString word; // count word or bare text, empty for none
};

// "<label>: <number> <unit>" with an optional " (<suffix>)", label one of the deduction labels with
// an optional "Deducted " before it.
std::optional<DeductionChunk> read_deduction(QStringView chunk)
{
    // The order carries meaning: index 0 is rewritten as "Openings:", and the first two are the
    // kinds whose suffix is read further down. New labels belong at the end, and the loop bound of
    // 5 must follow the list.
    static const QLatin1StringView kinds[] = {
        QLatin1StringView("openings"), QLatin1StringView("cut-outs"), QLatin1StringView("wall footprint"),
        QLatin1StringView("masonry footprint"), QLatin1StringView("light footprint")};
    // The first pass requires the "Deducted " prefix and the second reads the chunk from its start
    // without it. "Deducted openings:" and "Openings:" both become "Openings:" and merge, while
    // "Deducted cut-outs:" and "Cut-outs:" keep their own labels and stay separate.
    for (const bool prefixed : {true, false}) {
        Cursor c{chunk};
        if (prefixed && !c.word(QLatin1StringView("deducted ")))
            continue;
        int kind = -1;
        for (int i = 0; i < 5 && kind < 0; ++i) {
            // word() has moved the cursor when the label matched but no colon followed, so each
            // failed try rewinds before the next label is compared.
            const qsizetype start = c.at;
            if (c.word(kinds[i]) && c.peek() == QLatin1Char(':'))
                kind = i;
            else
                c.at = start;
        }
        if (kind < 0)
            continue;
        ++c.at;
        const QStringView label = chunk.left(c.at);
        // From here on the label is certain, and any mismatch rejects the chunk outright; the
        // caller then keeps it word for word.
        const auto amount = c.amount(QLatin1Char('('));
        if (!amount)
            return std::nullopt;
        std::optional<QStringView> suffix;
        if (!c.done()) {
            // Behind the unit only blanks and one parenthesised suffix may follow. In "(a) b" the
            // first closing parenthesis is not the last character, so the chunk is refused rather
            // than losing the "b".
            if (!c.some_blanks() || c.peek() != QLatin1Char('('))
                return std::nullopt;
            const QStringView inner = c.rest().mid(1);
            const qsizetype close = inner.indexOf(QLatin1Char(')'));
            if (close != inner.size() - 1)
                return std::nullopt;
            suffix = inner.left(close);
        }
        DeductionChunk out;
        out.label = kind == 0 ? QStringLiteral("Openings:") : label.toString();
        out.label_key = out.label.toCaseFolded();
        out.amount = read_number(amount->first);
        out.unit = amount->second.toString();
        // The footprints' suffix (their masonry and light parts) is not carried.
        if (suffix && kind < 2) {
            // A suffix splits into count and word if both are there: "2 openings" gives 2 and
            // "openings", "phase share" gives just the word. Singular and plural become the same
            // word, so "1 opening" and "3 openings" land in one group.
            Cursor s{suffix->trimmed()};
            const std::optional<QStringView> count = s.number();
            if (count && s.some_blanks() && !s.done()) {
                out.count = read_number(*count);
                const QString word = s.rest().trimmed().toString();
                const QString lowered = word.toLower();
                if (lowered == QLatin1String("opening") || lowered == QLatin1String("openings"))
                    out.word = QStringLiteral("openings");
                else if (lowered == QLatin1String("cut-out") || lowered == QLatin1String("cut-outs"))
                    out.word = QStringLiteral("cut-outs");
                else
                    out.word = word;
            } else {
                out.word = suffix->trimmed().toString();
            }
        }
        return out;
    }
    return std::nullopt;
}

// One gross/net part as read from a note. The unit and the basis decide which chunks are added
// together.
struct GrossNetChunk
{
    double gross = 0.0;
    double net = 0.0;
    double deducted = 0.0;
    QString unit;
    QString basis;
};

// "Gross: <n> <unit>; Net: <n> <unit>", then nothing, "; Budget: <basis>" or
// "; Deducted: <n> <unit>" with an optional " (<basis>)"; every unit the gross one.
std::optional<GrossNetChunk> read_gross_net(QStringView chunk)
{
    // The fields are read strictly in order, and a mismatch anywhere returns nothing so that the
    // chunk survives as plain text. Units are compared exactly, case included, because amounts in
    // different units could not be summed under one label.
    Cursor c{chunk};
    if (!c.word(QLatin1StringView("gross:")))
        return std::nullopt;
    const auto gross = c.amount(QLatin1Char(';'));
    if (!gross || c.peek() != QLatin1Char(';'))
        return std::nullopt;
    ++c.at;
    c.blanks();
    if (!c.word(QLatin1StringView("net:")))
        return std::nullopt;
    const auto net = c.amount(QLatin1Char(';'));
    if (!net || net->second != gross->second)
        return std::nullopt;
    GrossNetChunk out;
    out.gross = read_number(gross->first);
    out.net = read_number(net->first);
    out.unit = gross->second.toString();
    // The default for the forms that state no deduction; an explicit "Deducted:" amount replaces
    // it below. A net above the gross gives 0, not a negative deduction.
    out.deducted = std::max(0.0, out.gross - out.net);
    if (c.done())
        return out;
    if (c.peek() != QLatin1Char(';'))
        return std::nullopt;
    ++c.at;
    c.blanks();
    if (c.word(QLatin1StringView("budget:"))) {
        out.basis = c.rest().trimmed().toString();
        return out;
    }
    if (!c.word(QLatin1StringView("deducted:")))
        return std::nullopt;
    // In this form the basis stands in parentheses behind the amount. join_note_chunks writes it
    // back as "Budget: <basis>", so both forms leave the join looking the same.
    const auto deducted = c.amount(QLatin1Char('('));
    if (!deducted || deducted->second != gross->second)
        return std::nullopt;
    out.deducted = read_number(deducted->first);
    if (c.done())
        return out;
    if (!c.some_blanks() || c.peek() != QLatin1Char('(') || !c.rest().endsWith(QLatin1Char(')')))
        return std::nullopt;
    out.basis = c.rest().mid(1, c.rest().size() - 2).trimmed().toString();
    return out;
}

// Knows just the two plural words that read_deduction normalises to; any other word is written
// unchanged, even for a count of 1.
QString singular(const QString& word)
{
    if (word == QLatin1String("openings"))
        return QStringLiteral("opening");
    if (word == QLatin1String("cut-outs"))
        return QStringLiteral("cut-out");
    return word;
}

// Sorts the chunks of all notes into free texts, gross/net groups and deduction groups, and writes
// them in that order, each kind by first appearance. "Openings: 1.00 m2 (1 opening)" and
// "Openings: 2.50 m2 (2 openings)" become "Openings: 3.50 m2 (3 openings)". The sums are made from
// the printed two decimals, so they can differ slightly from a sum of the exact quantities.
QString join_note_chunks(const QStringList& notes, bool trim_before_split)
{
    struct DeductionGroup
    {
        QString label, label_key, unit, word;
        double amount = 0.0;
        std::optional<double> count;
    };
    struct GrossNetGroup
    {
        QString unit, basis;
        double gross = 0.0, net = 0.0, deducted = 0.0;
    };
    QStringList kept;
    QSet<QString> kept_set;
    std::vector<DeductionGroup> deductions;
    std::vector<GrossNetGroup> gross_nets;
    QHash<QString, std::size_t> deduction_at;
    QHash<QString, std::size_t> gross_net_at;
    // A control character between the key fields, so that two different sets of fields do not run
    // together into the same key.
    const QChar key_separator(0x1f);
    for (const QString& note : notes) {
        // Trimming first changes what a trailing separator means: "a | " becomes "a |", which no
        // longer contains the separator and stays one chunk, whereas untrimmed it splits into "a"
        // and an empty chunk that is dropped.
        const QStringView source = trim_before_split ? QStringView(note).trimmed() : QStringView(note);
        if (source.isEmpty())
            continue;
        for (const QStringView raw : source.tokenize(kSeparator)) {
            const QStringView chunk = raw.trimmed();
            if (chunk.isEmpty())
                continue;
            if (const std::optional<DeductionChunk> d = read_deduction(chunk)) {
                // The word belongs to the key, so deductions marked "phase share" are not added to
                // counted ones: a sum of the two could carry no correct count.
                const QString key = d->label_key + key_separator + d->unit + key_separator + d->word;
                std::size_t index = 0;
                const auto at = deduction_at.constFind(key);
                if (at == deduction_at.constEnd()) {
                    index = deductions.size();
                    deduction_at.insert(key, index);
                    // The count starts at 0 rather than empty so that the first chunk's count can
                    // be added to it below, like that of each later one.
                    deductions.push_back({d->label, d->label_key, d->unit, d->word, 0.0, 0.0});
                } else {
                    index = *at;
                }
                DeductionGroup& group = deductions[index];
                add_finite(group.amount, d->amount);
                // A single chunk without a count removes the group's count for good, since a total
                // over only some of the chunks would be too low. The amounts are still summed.
                if (group.count && d->count)
                    add_finite(*group.count, *d->count);
                else
                    group.count.reset();
                continue;
            }
            if (const std::optional<GrossNetChunk> g = read_gross_net(chunk)) {
                const QString key = g->unit + key_separator + g->basis;
                std::size_t index = 0;
                const auto at = gross_net_at.constFind(key);
                if (at == gross_net_at.constEnd()) {
                    index = gross_nets.size();
                    gross_net_at.insert(key, index);
                    gross_nets.push_back({g->unit, g->basis});
                } else {
                    index = *at;
                }
                GrossNetGroup& group = gross_nets[index];
                add_finite(group.gross, g->gross);
                add_finite(group.net, g->net);
                add_finite(group.deducted, g->deducted);
                continue;
            }
            // Neither reader recognised the chunk. It is kept as written and once only; the
            // comparison is exact, so texts that differ in case both remain.
            QString text = chunk.toString();
            if (!kept_set.contains(text)) {
                kept_set.insert(text);
                kept << std::move(text);
            }
        }
    }
    QStringList result = std::move(kept);
    // Rewritten groups pass the same duplicate check as free texts, so a summed part that reads
    // exactly like a chunk already in the result is not repeated.
    const auto add = [&result, &kept_set](const QString& part) {
        if (!kept_set.contains(part)) {
            kept_set.insert(part);
            result << part;
        }
    };
    for (const GrossNetGroup& g : gross_nets) {
        add(gross_net_text(g.gross, g.net, g.unit, g.basis.isEmpty() ? QStringLiteral("Gross") : g.basis));
    }
    for (const DeductionGroup& d : deductions) {
        QString part = d.label + QLatin1Char(' ') + two(d.amount) + QLatin1Char(' ') + d.unit;
        // A count of 1 takes the singular word. Without a count the bare word is still shown,
        // which is how "(phase share)" survives a join.
        if (d.count)
            part += QStringLiteral(" (") + _format_opening_count(*d.count) + QLatin1Char(' ') +
                    (near_one(*d.count) ? singular(d.word) : d.word) + QLatin1Char(')');
        else if (!d.word.isEmpty())
            part += QStringLiteral(" (") + d.word + QLatin1Char(')');
        add(part);
    }
    return result.join(kSeparator);
}

// _format_opening_count appended to the text.
void append_opening_count(QString& out, double count)
{
    // The count can be fractional, as it is multiplied by shares and typical factors. Whole
    // numbers get no decimals, others at most two without trailing zeros: 2.5 gives "2.5" and
    // 0.333 gives "0.33".
    count = fin(count);
    const double rounded = std::round(count);
    // The upper bound keeps the cast to long long within range.
    if (std::abs(count - rounded) <= kTiny && std::abs(rounded) < 9e15) {
        // The digits as QString::number writes a whole number.
        char digits[24];
        const auto written = std::to_chars(digits, digits + sizeof digits, static_cast<long long>(rounded));
        out += QLatin1StringView(digits, written.ptr - digits);
        return;
    }
    QString text = QString::asprintf("%.2f", count);
    // The decimal point ends this loop, so zeros of the whole part stay: a text "100.00" is cut to
    // "100." here and to "100" by the next step.
    while (text.endsWith(QLatin1Char('0')))
        text.chop(1);
    if (text.endsWith(QLatin1Char('.')))
        text.chop(1);
    out += text;
}

// "<count> <word>" appended to the text, the word for one or for many.
void append_count_words(QString& out, double count, const char* one, const char* many)
{
    // Only a count of 1 takes the singular; 0 and fractions such as 0.5 take the plural.
    append_opening_count(out, count);
    out += QLatin1Char(' ');
    out += QLatin1String(near_one(count) ? one : many);
}

QString count_words(double count, const char* one, const char* many)
{
    QString text;
    append_count_words(text, count, one, many);
    return text;
}

// "<quantity, two decimals> <unit>" appended to the text.
void append_amount(QString& out, const RowQuantity& quantity)
{
    append_two_decimals(out, quantity.quantity);
    out += QLatin1Char(' ');
    out += quantity.unit;
}

// ---- Reading a sub-component -------------------------------------------------------------------

QString stored_text(const Json& map, const char* key)
{
    return _text(member(map, key)).trimmed();
}

// "Item Qty" and "itemqty" compare equal afterwards. Underscores are kept, which is why
// is_main_item_quantity lists spellings with and without them.
QString method_key(const QString& method)
{
    QString key = method.trimmed().toLower();
    key.remove(QLatin1Char(' '));
    return key;
}

bool is_finish_layer(const Item& item)
{
    return item.typ == QLatin1String("Wall") && item.wall_draw_mode == QLatin1String("finish_layer");
}

// A factor that is zero, negative or not finite counts as 1, so it can neither erase a measurement
// nor spoil a sum.
double typical_factor(const QuantityEngine& engine, const Measurement& m)
{
    const double factor = engine._measurement_typical_factor(m);
    return std::isfinite(factor) && factor > 0.0 ? factor : 1.0;
}

// An entry of the ratios: 1 when missing, 0 when zero, not below 0.
double ratio_entry(const MeasurementRatios& ratios, int id)
{
    // A measurement without an entry counts in full, and so does one with a non-finite entry.
    // Leaving a measurement out therefore takes an explicit 0; a negative entry has the same
    // effect.
    const auto it = ratios.find(id);
    if (it == ratios.end())
        return 1.0;
    return std::isfinite(it->second) ? std::max(0.0, it->second) : 1.0;
}

bool in_filter(const std::set<int>* filter, int id)
{
    // No filter at all lets every id through, while an empty filter lets none through.
    return !filter || filter->count(id) != 0;
}

} // namespace

bool is_main_item_quantity(const Json& stored, const SubComponent& record)
{
    // Both conditions are needed: one of these methods and the source "main_item". The spellings
    // are compared after method_key, so they must be lower case and without blanks.
    static const QStringList methods{"itemqty",       "parentqty",      "itemquantity",
                                     "item_quantity", "parentquantity", "parent_quantity"};
    if (!methods.contains(method_key(record.calculation_method)))
        return false;
    // The record keeps numbers only; the source is text of the stored row.
    return stored_text(member(stored, "parameters"), "source").toLower() == QLatin1String("main_item");
}

// Normalises the modes and the method once, so that later comparisons can be exact and need no
// trimming or lowering. The height source comes from the stored row because it is text; missing
// number parameters count as 0.
SublayerRef::SublayerRef(const Json& stored_row, const SubComponent& engine_row)
    : stored(stored_row)
    , record(engine_row)
    , method(method_key(engine_row.calculation_method))
    , footprint_mode(engine_row.footprint_mode.trimmed().toLower())
    , facade_area_mode(engine_row.facade_area_mode.trimmed().toLower())
    , main_item_quantity(is_main_item_quantity(stored_row, engine_row))
    , height_from_floor(stored_text(member(stored_row, "parameters"), "height_source").toLower() ==
                        QLatin1String("floor"))
    , offset(fin(engine_row.parameter(QStringLiteral("offset")).value_or(0.0)))
    , height(fin(engine_row.parameter(QStringLiteral("height")).value_or(0.0)))
    , floor_height_offset(fin(engine_row.parameter(QStringLiteral("floor_height_offset")).value_or(0.0)))
{
}

const SubComponent& SublayerRef::without_footprint() const
{
    // The copy is made on the first call and reused after that, and the returned reference points
    // into this object. No lock guards that first call, so threads must not share the object for
    // it.
    if (!without_footprint_) {
        without_footprint_ = record;
        without_footprint_->footprint_mode = QStringLiteral("none");
    }
    return *without_footprint_;
}

void append_two_decimals(QString& out, double value)
{
    value = fin(value);
    // Hundredths rounded half away from zero, as Qt rounds. value * 100 is split into its rounded
    // product and the exact rest, so the rounding is decided on the exact product. An exact tie
    // (x.125, x.625: a multiple of 1/8 with an odd numerator), negative values and very large ones
    // are left to Qt.
    const double eighths = value * 8.0;
    // 0.125 gives 1 eighth, an odd whole number, so it is a tie; 0.25 gives 2 and is not, as its
    // hundredths are already exact.
    const bool tie = eighths == std::floor(eighths) && std::fmod(eighths, 2.0) == 1.0;
    if (!std::signbit(value) && value < 1e13 && !tie) {
        const double product = value * 100.0;
        // Example 2.675, stored slightly below that value: the product rounds to 267.5 and looks
        // like a half, but the rest is negative, so it is not rounded up and "2.67" is written.
        // Without the rest the result would be "2.68".
        const double rest = std::fma(value, 100.0, -product);
        const double whole = std::floor(product);
        const double fraction = product - whole;
        const bool up = fraction > 0.5 || (fraction == 0.5 && rest > 0.0);
        // Below the limit of 1e13 the hundredths stay under about 1e15, which the integer holds
        // exactly and the buffer has ample room for.
        const std::uint64_t hundredths = static_cast<std::uint64_t>(whole) + (up ? 1u : 0u);
        char buffer[32];
        char* end = buffer + sizeof buffer;
        // Digits are produced from the last one backwards, so the text grows from the end of the
        // buffer towards its start. The loop of two steps keeps the leading zero of the decimals,
        // and the do-while writes at least one digit before the point: 5 hundredths give "0.05".
        char* at = end;
        std::uint64_t rest_digits = hundredths;
        for (int i = 0; i < 2; ++i) {
            *--at = static_cast<char>('0' + rest_digits % 10);
            rest_digits /= 10;
        }
        *--at = '.';
        do {
            *--at = static_cast<char>('0' + rest_digits % 10);
            rest_digits /= 10;
        } while (rest_digits != 0);
        out += QLatin1StringView(at, static_cast<qsizetype>(end - at));
        return;
    }
    out += QString::number(value, 'f', 2);
}

// ---- Joining ---------------------------------------------------------------------------------

QString _join_comment_parts(const QStringList& notes)
{
    return join_note_chunks(notes, true);
}

QString _join_comments(const QString& first, const QString& second)
{
    return join_note_chunks({first, second}, false);
}

QString _format_opening_count(double count)
{
    QString text;
    append_opening_count(text, count);
    return text;
}

// ---- Units -------------------------------------------------------------------------------------

namespace {

// The factor from metric to the system's display unit of a label. Every quantity of every note asks
// for one of the few labels of a build, so each is read once per thread; the quantity is then
// multiplied exactly as convert_value_for_display multiplies it.
std::optional<double> display_factor(const QString& unit_system, const QString& unit, const QString& fallback)
{
    struct Entry
    {
        QString system, unit, fallback;
        double factor = 1.0;
    };
    // Small per-thread table, so no locking is needed. All three texts form the key, since each of
    // them goes into working out the factor.
    thread_local std::vector<Entry> entries;
    for (const Entry& e : entries) {
        if (is_held_text(e.unit, unit) && is_held_text(e.fallback, fallback) &&
            is_held_text(e.system, unit_system))
            return e.factor;
    }
    double factor = 1.0;
    try {
        factor = price_factor_for_type(_unit_type_from_label(unit, fallback), unit_system);
    } catch (...) {
        // A label that cannot be resolved is not stored, so it is tried again on the next call;
        // the caller then shows the metric value unconverted.
        return std::nullopt;
    }
    // Emptied completely when full, which bounds both the memory and the linear search above.
    // Dropped factors are simply worked out again.
    if (entries.size() >= 16)
        entries.clear();
    entries.push_back({held_text(unit_system), held_text(unit), held_text(fallback), factor});
    return factor;
}

} // namespace

double _display_qty_for_unit(const QString& unit_system, double quantity, const QString& unit,
                             const QString& fallback)
{
    // Takes a metric quantity. If there is no factor, or the product overflows, the metric number
    // is returned, so a note still gets a finite amount.
    const double value = fin(quantity);
    const std::optional<double> factor = display_factor(unit_system, unit, fallback);
    if (!factor)
        return value;
    const double shown = value * *factor;
    return std::isfinite(shown) ? shown : value;
}

QString _format_display_measure(const QString& unit_system, double quantity, const QString& unit,
                                const QString& fallback)
{
    return QStringLiteral("%1 %2").arg(two(_display_qty_for_unit(unit_system, quantity, unit, fallback)),
                                       unit);
}

RowQuantity _area_deduction_to_row_qty(const QString& unit_system, double area_m2, const QString& unit,
                                       const QString& fallback, const SublayerRef* sublayer, const Item* item)
{
    // For a volume row the area is multiplied by the first positive thickness among the sublayer's
    // parameter, the item's depth and the item's thickness: 10 m2 at 0.2 m deducts 2 m3. With none
    // of them the result is 0. The conversion runs on "m3" or on the area, while the returned
    // label is the row's own.
    double area = non_negative(area_m2);
    if (_unit_type_from_label(unit, fallback) == QLatin1String("Volume")) {
        double thickness = 0.0;
        if (sublayer)
            thickness = fin(sublayer->record.parameter(QStringLiteral("thickness")).value_or(0.0));
        if (!(thickness > 0.0) && item)
            thickness = fin(item->depth) > 0.0 ? fin(item->depth) : fin(item->thickness);
        thickness = non_negative(thickness);
        return {_display_qty_for_unit(unit_system, area * thickness, QStringLiteral("m3"),
                                      QStringLiteral("Volume")),
                unit};
    }
    return {_display_qty_for_unit(unit_system, area, unit, QStringLiteral("Area")), unit};
}

RowQuantity _area_to_row_qty_for_gross_net(const QString& unit_system, double area_m2, const QString& unit,
                                           const QString& fallback, const SublayerRef* sublayer,
                                           const Item* item)
{
    const QString type = _unit_type_from_label(unit, fallback);
    // Gross and net make sense only for area and volume rows. Any other unit gives 0 here, which
    // gross_net_part takes as nothing to write.
    if (type != QLatin1String("Area") && type != QLatin1String("Volume"))
        return {0.0, unit};
    return _area_deduction_to_row_qty(unit_system, area_m2, unit, fallback, sublayer, item);
}

// ---- Bundles -----------------------------------------------------------------------------------

QStringList _clean_budget_parts(const Json& parts, const QString& fallback)
{
    // Names are trimmed and kept in their first order, and exact repeats are dropped. The fallback
    // comes last and is not added again when the parts already name it.
    QStringList out;
    const auto add = [&out](const QString& text) {
        const QString name = text.trimmed();
        if (!name.isEmpty() && !out.contains(name))
            out << name;
    };
    if (parts.is_array()) {
        for (const Json& part : parts)
            add(_text(part));
    }
    if (!fallback.trimmed().isEmpty())
        add(fallback);
    return out;
}

QString _grouped_budget_name(const QString& group_name, const Json& parts, const QString& fallback)
{
    QString base = group_name.trimmed();
    if (base.isEmpty())
        base = fallback.trimmed();
    // The fallback is passed on only if it is not already the base, which would otherwise be
    // repeated in its own parentheses. Group "Floor" with parts "Screed" and "Tile" and fallback
    // "Tile" gives "Floor (Screed, Tile)".
    const QStringList names = _clean_budget_parts(parts, base != fallback.trimmed() ? fallback : QString());
    if (names.isEmpty())
        return base;
    if (base.isEmpty())
        return names.join(QStringLiteral(", "));
    return QStringLiteral("%1 (%2)").arg(base, names.join(QStringLiteral(", ")));
}

QString _format_bundle_part_quantities(const std::vector<BundlePartQuantity>& parts)
{
    QStringList entries;
    for (const BundlePartQuantity& part : parts) {
        const QString name = part.name.trimmed();
        if (name.isEmpty())
            continue;
        // The three-argument arg() fills all places in one pass, so a "%1" inside a name is not
        // replaced. The trim removes the blank left behind by an empty unit.
        entries << QStringLiteral("%1: %2 %3").arg(name, two(part.quantity), part.unit).trimmed();
    }
    if (entries.isEmpty())
        return {};
    return QStringLiteral("Sublayer qty: ") + entries.join(QStringLiteral("; "));
}

// ---- Notes of the take-off -----------------------------------------------------------------------

BudgetNotes::BudgetNotes(const PhaseQuantities& phases, const EarthworkServices& earthworks)
    : phases_(phases)
    , earthworks_(earthworks)
{
}

const QString& BudgetNotes::unit_system() const
{
    return engine().state().unit_system;
}

QString BudgetNotes::gross_net_part(const Item& item, const Measurement& m, const QString& row_unit,
                                    const QString& fallback, const SublayerRef* sublayer, bool uses_net,
                                    const QString& facade_mode, double ratio,
                                    const std::optional<NoteQuantities>& computed) const
{
    // Computed quantities are taken as they stand: they are neither scaled by the ratio nor
    // converted, so they must already be in the unit they name. When they are given, the item's
    // type and the engine are not consulted at all.
    if (computed) {
        const double gross = non_negative(computed->gross);
        const double net = non_negative(computed->net);
        if (gross <= kTiny && net <= kTiny)
            return {};
        const QString unit = computed->unit.isEmpty() ? row_unit : computed->unit;
        const QString basis =
            computed->basis.trimmed().isEmpty() ? QStringLiteral("Gross") : computed->basis.trimmed();
        return gross_net_text(gross, net, unit, basis);
    }
    const bool facade = item.typ == QLatin1String("Facade");
    if (!facade && item.typ != QLatin1String("Wall"))
        return {};
    const QString type = _unit_type_from_label(row_unit, fallback);
    if (type != QLatin1String("Area") && type != QLatin1String("Volume"))
        return {};
    MeasurementContext ctx;
    try {
        ctx = engine()._measurement_context_single(m);
    } catch (...) {
        // If the engine cannot give a context the note merely goes without its gross/net part; the
        // exception does not reach the caller.
        return {};
    }
    const double raw_gross = non_negative(ctx.wall_area_gross.value_or(ctx.wall_area));
    const double gross = raw_gross * ratio;
    if (gross <= kTiny)
        return {};
    double shown_net = 0.0, priced = 0.0;
    QString basis;
    // Example with gross 100, cut-outs 10 and openings 15, so net of cut-outs 90: "gross" prices
    // 100, "net_cutouts" 90, "net_openings" 85 and any other mode 75. The net shown is 75 in each
    // case; the mode changes only the basis named behind it.
    if (facade) {
        const double net_cutouts =
            non_negative(ctx.facade_area_net_cutouts.value_or(ctx.wall_area_net.value_or(raw_gross))) * ratio;
        const double openings = non_negative(ctx.facade_opening_area.value_or(0.0)) * ratio;
        if (facade_mode == QLatin1String("gross")) {
            priced = gross;
            basis = QStringLiteral("Gross");
        } else if (facade_mode == QLatin1String("net_cutouts")) {
            priced = net_cutouts;
            basis = QStringLiteral("Net cut-outs");
        } else if (facade_mode == QLatin1String("net_openings")) {
            priced = std::max(0.0, gross - openings);
            basis = QStringLiteral("Net openings");
        } else {
            priced = std::max(0.0, net_cutouts - openings);
            basis = QStringLiteral("Net cut-outs + openings");
        }
        shown_net = std::max(0.0, net_cutouts - openings);
    } else {
        shown_net = non_negative(ctx.wall_area_net.value_or(ctx.wall_area)) * ratio;
        priced = uses_net ? shown_net : gross;
        basis = uses_net ? QStringLiteral("Net openings") : QStringLiteral("Gross");
    }
    const QString& system = unit_system();
    const RowQuantity g = _area_to_row_qty_for_gross_net(system, gross, row_unit, fallback, sublayer, &item);
    const RowQuantity n =
        _area_to_row_qty_for_gross_net(system, shown_net, row_unit, fallback, sublayer, &item);
    // The priced quantity is not written, it only takes part in the check below. All three can be
    // 0 although the area is not, for instance for a volume row without a thickness, and then no
    // part is made.
    const RowQuantity p = _area_to_row_qty_for_gross_net(system, priced, row_unit, fallback, sublayer, &item);
    if (g.quantity <= kTiny && n.quantity <= kTiny && p.quantity <= kTiny)
        return {};
    return gross_net_text(g.quantity, n.quantity, row_unit, basis);
}

QString BudgetNotes::measurement_comment(const Item& item, const Measurement& m, const QString& row_unit,
                                         const SublayerRef* sublayer, bool default_use_net,
                                         double quantity_ratio, const MeasurementRatios* phase_ratios,
                                         const std::optional<NoteQuantities>& computed,
                                         bool snapshot_openings) const
{
    const QString& system = unit_system();
    const ItemType type = item_type_of(item.typ);
    const QString fallback = type != ItemType::Other ? item.typ : QStringLiteral("Area");
    // A ratio that is not a number counts as 1, negative ones as 0, and the upper limit also
    // catches infinity. Values above 1 are normal, as the ratio can include a typical factor.
    const double ratio = std::isnan(quantity_ratio) ? 1.0 : std::max(0.0, std::min(quantity_ratio, 1e12));
    const double typical = typical_factor(engine(), m);
    const bool whole = ratio >= kWhole;

    bool uses_net = default_use_net;
    QString footprint_mode;
    QString facade_mode = item.facade_area_mode.trimmed();
    if (facade_mode.isEmpty())
        facade_mode = QStringLiteral("net_both");
    if (sublayer) {
        // A sublayer can switch net pricing on but not off. One that takes the main item's
        // quantity ignores its own flag and follows the default, so its note matches the quantity
        // it copies.
        if (!sublayer->main_item_quantity && sublayer->record.use_net_area)
            uses_net = true;
        footprint_mode = sublayer->footprint_mode;
        const QString& own = sublayer->facade_area_mode;
        // Only these four modes override the item's; an empty or unknown one leaves the item's
        // mode in force.
        if (same_characters(own, QLatin1String("gross")) || same_characters(own, QLatin1String("net_both")) ||
            same_characters(own, QLatin1String("net_cutouts")) ||
            same_characters(own, QLatin1String("net_openings")))
            facade_mode = sublayer->facade_area_mode;
    }
    const bool area_like = is_area_like(type);
    // Read once: every part below asks.
    const bool finish_layer = is_finish_layer(item);
    const bool facade = type == ItemType::Facade;
    const bool wall = type == ItemType::Wall;
    const bool footprint_deducted = same_characters(footprint_mode, QLatin1String("all")) ||
                                    same_characters(footprint_mode, QLatin1String("masonry"));

    // The parts in order, each one chunk; built in one text, as most notes have two or three. The
    // text is the thread's, kept with its room from note to note; the note is copied out at its size.
    thread_local QString buffer;
    QString& parts = buffer;
    // The buffer is shared by all calls on this thread, so nothing called while the parts are
    // being written may come back into this method: it would overwrite the unfinished note.
    parts.resize(0);
    // A part is written straight into the note, after the separator when a part stands before it.
    const auto begin_part = [&parts]() -> QString& {
        if (!parts.isEmpty())
            parts += kSeparator;
        return parts;
    };
    const auto add = [&begin_part](const QString& part) { begin_part() += part; };
    // A finish layer's manual note is not copied into the text, because its opening count is read
    // from it further down and written as a separate part.
    const QString manual = m.manual_wall_net_note.trimmed();
    if (!manual.isEmpty() && !finish_layer)
        add(manual);
    const QString gross_net =
        gross_net_part(item, m, row_unit, fallback, sublayer, uses_net, facade_mode, ratio, computed);
    if (!gross_net.isEmpty())
        add(gross_net);

    // Cut-outs.
    {
        bool included = false;
        // A sublayer mentions cut-outs only where they can lower its quantity: on facades, with
        // net pricing, or on area-like items whose footprint mode deducts. Without a sublayer,
        // area-like items and facades do.
        if (sublayer)
            included = facade || uses_net || (area_like && footprint_deducted);
        else
            included = area_like || facade;
        const double area =
            included ? std::max(0.0, engine()._measurement_area_gross(m) - engine()._measurement_area_m2(m)) *
                           ratio
                     : 0.0;
        if (included && area > kTiny) {
            const RowQuantity q =
                _area_deduction_to_row_qty(system, area, row_unit, fallback, sublayer, &item);
            QString& part = begin_part();
            part += QLatin1StringView("Deducted cut-outs: ");
            append_amount(part, q);
            if (whole) {
                // Outlines with fewer than three points enclose no area and are not counted. The
                // count is scaled like the area: 2 holes at a ratio of 3 are written as "6
                // cut-outs".
                double holes = 0.0;
                if (m.holes) {
                    for (const PointList& hole : *m.holes)
                        holes += hole.size() >= 3 ? 1.0 : 0.0;
                }
                part += QLatin1StringView(" (");
                append_count_words(part, holes * ratio, "cut-out", "cut-outs");
                part += QLatin1Char(')');
            } else {
                part += QLatin1StringView(" (phase share)");
            }
        }
    }

    // When the row was computed, the opening part repeats its gross less its net, so that both
    // parts of the note agree. Like those values it is not scaled again.
    std::optional<RowQuantity> computed_deduction;
    if (computed) {
        const double deducted = non_negative(computed->gross) - non_negative(computed->net);
        if (deducted > kTiny)
            computed_deduction = RowQuantity{deducted, computed->unit.isEmpty() ? row_unit : computed->unit};
    }

    // Openings: a finish layer's snapshot, else the openings linked to the measurement.
    bool snapshot_part = false;
    if (finish_layer) {
        // A finish layer's gross is its stored wall area if that is above 0, otherwise the
        // measurement's own value.
        const double gross = fin(m.manual_wall_gross_area) > 0.0 ? non_negative(m.manual_wall_gross_area)
                                                                 : non_negative(m.value);
        const double net = snapshot_net_area(m, gross);
        if (gross - net > kTiny) {
            // Set even if the part itself is suppressed. It keeps the linked openings below from
            // being written instead, since the caller then adds one grouped openings part for the
            // whole item.
            snapshot_part = true;
            if (snapshot_openings) {
                const RowQuantity q = computed_deduction
                                          ? *computed_deduction
                                          : _area_deduction_to_row_qty(system, (gross - net) * ratio,
                                                                       row_unit, fallback, sublayer, &item);
                QString& part = begin_part();
                part += QLatin1StringView("Openings: ");
                append_amount(part, q);
                if (whole) {
                    // The count comes from the manual note, and a deduction without a readable
                    // count is taken as one opening.
                    const double count =
                        finish_note_opening_count(m.manual_wall_net_note).value_or(1.0) * ratio;
                    part += QLatin1StringView(" (");
                    append_count_words(part, count, "opening", "openings");
                    part += QLatin1Char(')');
                } else {
                    part += QLatin1StringView(" (phase share)");
                }
            }
        }
    }
    if (!snapshot_part && (wall || facade)) {
        double area = 0.0;
        std::optional<double> count;
        // The two ways scale differently. Phase statistics are asked for with the shares and need
        // just the typical factor on top; the plain ones are multiplied by the full ratio, which
        // the caller has already combined with the typical factor.
        if (phase_ratios) {
            const OpeningSummary stats = phases_._linked_opening_stats_for_phase(m.id, *phase_ratios);
            area = non_negative(stats.area) * typical;
            if (stats.count > 0.0)
                count = stats.count * typical;
        } else {
            const OpeningSummary stats = phases_._linked_opening_stats(m.id);
            area = non_negative(stats.area) * ratio;
            if (whole)
                count = stats.count * ratio;
        }
        if (fin(area) > kTiny) {
            // Only a wall takes over the computed difference; a facade converts the area of its
            // linked openings.
            const RowQuantity q =
                computed_deduction && wall
                    ? *computed_deduction
                    : _area_deduction_to_row_qty(system, area, row_unit, fallback, sublayer, &item);
            QString& part = begin_part();
            part += QLatin1StringView("Openings: ");
            append_amount(part, q);
            if (count) {
                part += QLatin1StringView(" (");
                append_count_words(part, *count, "opening", "openings");
                part += QLatin1Char(')');
            } else {
                part += QLatin1StringView(" (phase share)");
            }
        }
    }

    // Footprints of the walls inside an area.
    if (sublayer && item.typ == QLatin1String("Area") && footprint_deducted) {
        const auto [masonry, light] = area_footprints(m);
        const bool all = same_characters(footprint_mode, QLatin1String("all"));
        // With masonry 3 m2 and light walls 1 m2, mode "all" deducts 4 under "wall footprint" and
        // "masonry" deducts 3 under "masonry footprint". If there are no light walls, "all" also
        // uses the masonry label.
        const double area = (masonry + (all ? light : 0.0)) * ratio;
        if (fin(area) > kTiny) {
            const RowQuantity q =
                _area_deduction_to_row_qty(system, area, row_unit, fallback, sublayer, &item);
            const bool masonry_only = !all || light <= kTiny;
            QString& part = begin_part();
            part += masonry_only ? QLatin1StringView("Deducted masonry footprint: ")
                                 : QLatin1StringView("Deducted wall footprint: ");
            append_amount(part, q);
        }
    }
    // Every part made here is one chunk of its own kind; only a manual note can hold chunks that
    // merge with them.
    const QString note(parts.constData(), parts.size());
    if (manual.isEmpty() || finish_layer)
        return note;
    // The finished note goes in as one text; the join splits it at the separators and sums what
    // the manual note has in common with the parts.
    return _join_comment_parts({note});
}

std::pair<double, double> BudgetNotes::area_footprints(const Measurement& area) const
{
    const auto measured = [&]() -> std::pair<double, double> {
        try {
            const auto [masonry, light] = engine()._area_wall_footprint(area);
            return {non_negative(masonry), non_negative(light)};
        } catch (...) {
            return {0.0, 0.0};
        }
    };
    const std::vector<Measurement>& list = engine().state().measurements;
    // A measurement without a place in the project's list is measured on each call and not
    // remembered.
    const std::optional<std::size_t> place = place_in_list(list, area);
    if (!place)
        return measured();
    // Values are kept by position and dropped when the list changes length, so this object has to
    // serve one unchanged set of measurements. Not-a-number marks a slot that has not been
    // measured yet.
    if (footprints_.size() != list.size())
        footprints_.assign(list.size(), {std::nan(""), std::nan("")});
    std::pair<double, double>& slot = footprints_[*place];
    if (std::isnan(slot.first))
        slot = measured();
    return slot;
}

QString BudgetNotes::_measurement_deduction_comment(const Item& item, const Measurement& measurement,
                                                    const QString& row_unit, const SublayerRef* sublayer,
                                                    bool default_use_net, double quantity_ratio,
                                                    const MeasurementRatios* phase_ratios,
                                                    const std::optional<NoteQuantities>& computed) const
{
    return measurement_comment(item, measurement, row_unit, sublayer, default_use_net, quantity_ratio,
                               phase_ratios, computed, true);
}

QString BudgetNotes::_item_deduction_comment(const Item& item, int item_index, const QString& unit,
                                             const std::set<int>* measurement_filter,
                                             const MeasurementRatios& measurement_ratios) const
{
    const ProjectState& state = engine().state();
    // Phase statistics need both a filter and shares. With one of them missing the openings are
    // scaled by the plain ratio instead.
    const bool phase = measurement_filter && !measurement_ratios.empty();
    const bool finish_layer = is_finish_layer(item);
    QStringList notes;
    for (const std::size_t at : engine().index().measurements_of_item(item_index)) {
        if (at >= state.measurements.size())
            continue;
        const Measurement& m = state.measurements[at];
        if (!in_filter(measurement_filter, m.id))
            continue;
        // The share times the typical factor: half of a measurement that stands for 4 counts as 2.
        // A ratio of 0 means no part in this scope, and the measurement adds no note.
        const double ratio = ratio_entry(measurement_ratios, m.id) * typical_factor(engine(), m);
        if (!(ratio > 0.0))
            continue;
        // For a finish layer the last argument turns off the openings of the single measurements.
        // They come once for the whole item below; written in both places they would be summed
        // twice by the join.
        const QString note =
            measurement_comment(item, m, unit, nullptr, item.wall_use_net, ratio,
                                phase ? &measurement_ratios : nullptr, std::nullopt, !finish_layer);
        if (!note.isEmpty())
            notes << note;
    }
    if (finish_layer)
        notes << _finish_layer_grouped_opening_comment(item, item_index, unit, measurement_filter,
                                                       measurement_ratios);
    return _join_comment_parts(notes);
}

QString BudgetNotes::_finish_layer_grouped_opening_comment(const Item& item, int item_index,
                                                           const QString& unit,
                                                           const std::set<int>* measurement_filter,
                                                           const MeasurementRatios& measurement_ratios) const
{
    const ProjectState& state = engine().state();
    const MeasurementIndex& index = engine().index();
    const bool phase = measurement_filter && !measurement_ratios.empty();
    // The area is summed per measurement, the count per distinct opening: two layers on a wall
    // with openings 7 and 8 add their deductions but count 2 openings. What has no usable id is
    // counted in `unnamed`.
    double total = 0.0;
    double unnamed = 0.0;
    std::set<int> ids;
    for (const std::size_t at : index.measurements_of_item(item_index)) {
        if (at >= state.measurements.size())
            continue;
        const Measurement& m = state.measurements[at];
        if (!in_filter(measurement_filter, m.id))
            continue;
        const double typical = typical_factor(engine(), m);
        const double ratio = ratio_entry(measurement_ratios, m.id) * typical;
        if (!(ratio > 0.0))
            continue;
        const double gross = fin(m.manual_wall_gross_area) > 0.0 ? non_negative(m.manual_wall_gross_area)
                                                                 : non_negative(m.value);
        // The stored deduction is taken off before the net is asked for, unlike in
        // measurement_comment, which passes the gross. A gross of 20 with a deduction of 3 passes
        // 17.
        const double net =
            snapshot_net_area(m, std::max(0.0, gross - non_negative(m.manual_wall_opening_deduction)));
        const double deducted = std::max(0.0, gross - net) * ratio;
        if (!(deducted > kTiny))
            continue;
        const std::optional<int> source =
            m.offset_source_mid && *m.offset_source_mid > 0 ? m.offset_source_mid : std::nullopt;
        // In a phase the openings of the source wall replace the layer's stored deduction, so the
        // note follows the phase shares. If they have no area in this phase, the stored deduction
        // is used after all.
        if (phase && source) {
            const OpeningSummary stats = phases_._linked_opening_stats_for_phase(*source, measurement_ratios);
            if (stats.area > kTiny) {
                add_finite(total, stats.area * typical);
                add_finite(unnamed, stats.count * typical);
                continue;
            }
        }
        add_finite(total, deducted);
        bool any_linked = false;
        if (source) {
            for (const std::size_t o : index.openings_of_parent(*source)) {
                if (o >= state.measurements.size())
                    continue;
                const Measurement& opening = state.measurements[o];
                if (opening.id == *source)
                    continue;
                any_linked = true;
                if (!(fin(opening_area_val(opening)) > kTiny))
                    continue;
                if (opening.id > 0)
                    ids.insert(opening.id);
                else
                    add_finite(unnamed, ratio);
            }
        }
        // A deduction without any linked opening is taken as one opening, scaled by the ratio.
        if (!any_linked)
            add_finite(unnamed, ratio);
    }
    if (!(total > kTiny))
        return {};
    const RowQuantity q =
        _area_deduction_to_row_qty(unit_system(), total, unit, QStringLiteral("Wall"), nullptr, &item);
    const double count = static_cast<double>(ids.size()) + unnamed;
    return QStringLiteral("Openings: %1 %2 (%3)")
        .arg(two(q.quantity), q.unit, count_words(count, "opening", "openings"));
}

QString BudgetNotes::_earthwork_slope_backfill_comment(const EarthworkMeasurement& earthwork,
                                                       const QString& display_name,
                                                       double typical_ratio) const
{
    const QString& system = unit_system();
    QString unit;
    try {
        unit = default_unit_label_for_system(system, QStringLiteral("Linear"));
    } catch (...) {
        unit.clear();
    }
    // If the system gives no length unit, or asking for one throws, metres are used so that the
    // amounts still carry a label.
    if (unit.isEmpty())
        unit = QStringLiteral("m");
    const auto measure = [&](double metres) {
        return _format_display_measure(system, metres, unit, QStringLiteral("Linear"));
    };
    QString slope_text;
    std::optional<double> slope;
    // Without an edge length, as when the service throws, the note says so in place of the number
    // and keeps its other values.
    try {
        slope = earthworks_._earthwork_edge_length_m(
            earthwork, earthworks_._earthwork_effective_slope_segments(earthwork));
    } catch (...) {
        slope.reset();
    }
    // Only the slope length is multiplied by the typical ratio, as it adds up over repeats;
    // offset, angle and depth describe the shape of a single one.
    slope_text =
        slope ? measure(fin(*slope) * fin(typical_ratio)) : QString::fromLatin1(kEarthworkNotAvailable);
    // An angle that is not finite counts as 0, others are held between 0 and 90. It is printed
    // with up to six significant digits, so 45 appears as "45".
    const double angle =
        std::isfinite(earthwork.slope_angle) ? std::clamp(earthwork.slope_angle, 0.0, 90.0) : 0.0;
    return QStringLiteral("Earthwork: %1; slope sides %2; bottom offset %3; angle %4 deg; depth %5")
        .arg(display_name, slope_text, measure(non_negative(earthwork.bottom_offset)),
             QString::number(angle, 'g', 6), measure(non_negative(earthwork.depth)));
}

RowQuantity BudgetNotes::_measurement_parent_qty_unit(const Item& item, const MeasurementContext& ctx,
                                                      double ratio) const
{
    const QString type = _unit_type_from_label(item.unit, item.typ);
    double quantity = 0.0;
    // The order of the cases matters: a facade in area units prefers the parent quantity, then the
    // item quantity, then the wall area, and a wall turns to its volume only if its unit is one.
    // Facades and walls in other units end at the wall area.
    if (item.typ == QLatin1String("Facade") && type == QLatin1String("Area"))
        quantity = ctx.parent_qty.value_or(ctx.item_qty.value_or(ctx.wall_area));
    else if (item.typ == QLatin1String("Wall") && type == QLatin1String("Volume"))
        quantity = ctx.volume;
    else if (item.typ == QLatin1String("Linear"))
        quantity = ctx.wall_length;
    else if (item.typ == QLatin1String("Volume"))
        quantity = ctx.volume;
    else if (item.typ == QLatin1String("Count"))
        quantity = fin(ctx.count) > 0.0 ? ctx.count : ctx.wall_area;
    else
        quantity = ctx.wall_area;
    QString unit = item.unit.trimmed();
    if (unit.isEmpty()) {
        try {
            unit = default_unit_label_for_system(unit_system(), item.typ);
        } catch (...) {
            unit.clear();
        }
    }
    // The context's quantity is metric; it is converted first and multiplied by the ratio
    // afterwards. The unit type still comes from the item's own label, even if that was empty and
    // a default label has been put in its place.
    const double shown = _display_qty_for_unit(unit_system(), fin(quantity), unit, type);
    return {fin(shown * fin(ratio)), unit};
}

} // namespace kelvoran
