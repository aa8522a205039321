#pragma once
// The rules of the takeoff type builder that need no window: the class code of a standard code, a
// typed code resolved against the standard's lookup, the count units, the follow-up of an item's
// measurements after its type changed, and the library template kept for an item's code.

#include "kelvoran/base/json_io.h"
#include "kelvoran/codes/code_system.h"
#include "kelvoran/project/item_record.h"

#include <QString>

#include <vector>

namespace kelvoran {

struct ProjectState;

// The class code of a standard code: the second-to-last chain level of a chain of three or more, the
// last of two, the first three digits of a longer EVS code, else the code.
QString _item_class_code_for_standard_code(const CodeSystemState& codes, const QString& classification,
                                           const QString& code);

// A typed code as the standard lists it: itself, without blanks, the first key equal to it without
// regard to case, its digits; else the text without blanks.
QString _resolve_typed_standard_code(const CodeMap& lookup, const QString& text);

// The opening kind a Count item's markers take: its default kind, else a guess from its name
// ("uks"/"door" a door; "aken", "akna", "window", "va-", "av-" a window); empty for a plain count.
QString follow_up_opening_kind(const Item& item);

// Makes the item's measurements follow its type, unit and opening defaults; openings without a link
// are linked to their nearest wall. A field is written only where its value changes, so records
// already following stay as they are (and shared with the undo history); the number of
// measurements changed.
int _sync_project_item_measurements_after_tool_change(ProjectState& state, int item_index);

struct TakeoffTypeRecord
{
    QString name;
    QString display_tool;
    QString unit;
    QString code;
    std::vector<Json> subcomponents;
};

// The library row an item's record updates: with a code, the row of that code and name (without
// regard to case), else the first row of that code; without a code, the first code-less row of the
// same name and display tool. -1 when none, and the record is then appended.
int takeoff_type_upsert_target(const std::vector<Json>& types, const TakeoffTypeRecord& record);

struct TakeoffTypeUpsert
{
    // The row written, -1 for none.
    int row = -1;
    // Whether the library differs from what it was.
    bool changed = false;
};

// Updates or appends the library template of the record. Only the written row is normalised: the
// library's other rows are normalised already, and a normalisation leaves them as they are.
// default_unit stands in for an empty unit; standard is the current standard key.
TakeoffTypeUpsert _upsert_general_takeoff_type(std::vector<Json>& types, const CodeSystemState& codes,
                                               const QString& standard, TakeoffTypeRecord record,
                                               const QString& default_unit);

} // namespace kelvoran
