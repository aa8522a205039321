#pragma once
// The active code system: the code trees of every standard the program knows, which one is active,
// and the parent and chain rules through which every code consumer (picker, item dialogs, budget,
// e-mail selection, exports) asks for a code's name, parent and chain.
//
// The window holds one CodeSystemState and calls these functions directly. The active standard's key,
// the units and the custom standards stay in ProjectState, where the project file reads and writes
// them; the functions that switch the standard take both.

#include "kelvoran/codes/code_tree.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <vector>

namespace kelvoran {

struct ProjectState;

// The parent and chain rules a standard uses.
enum class CodeRule {
    // Digits of the code (EVS and General).
    Evs,
    // Nearest listed ancestor in the active lookup (UniFormat II).
    Uniformat,
    // The code's "_"-segments (Uniclass 2015).
    Underscore,
    // The code's "."-segments (Talo 2000, ICMS 3).
    Dot,
    // Parent fields of the custom standard's rows.
    Custom,
};

struct CodeSystemState
{
    // One tree and lookup per source, each empty while the source is not available.
    CodeMap _evs_tree, _evs_lookup;
    CodeMap _uniformat_tree, _uniformat_lookup;
    CodeMap _uniformat2_tree, _uniformat2_lookup;
    CodeMap _uniclass_tree, _uniclass_lookup;
    CodeMap _talo_tree, _talo_lookup;
    CodeMap _icms_en_tree, _icms_en_lookup;
    CodeMap _custom_tree, _custom_lookup;

    // The active tree and lookup, and the rule for parents and chains (none until the first switch,
    // when the EVS rule over the active lookup stands in).
    CodeMap _code_tree, _code_lookup;
    std::optional<CodeRule> _code_rule;
};

// --- Building the trees ----------------------------------------------------------------------

// Once, when the window is built: the built-in EVS and UniFormat II trees from their texts; the CSV
// standards from "standards" in the application folder in the order UniFormat II, Uniclass, Talo,
// ICMS 3 (English); the custom pair empty; the EVS pair active with no rule set.
void build_code_trees(CodeSystemState& codes);

// Each fills its pair from its file, or empties it when the file is missing or unusable.
void load_uniclass_from_csv(CodeSystemState& codes);
void load_uniformat2_from_csv(CodeSystemState& codes);
void load_talo_from_csv(CodeSystemState& codes);
// Only the target "EN" has a pair; any other target reads nothing.
void load_icms_from_csv(CodeSystemState& codes, const QString& file_name, const QString& target);

// Rebuilds the custom pair from custom standard rows (JSON objects with code, parent, name, order).
void rebuild_custom_tree(CodeSystemState& codes, const std::vector<Json>& rows);

// --- Switching ---------------------------------------------------------------------------------

// Switches to the standard of a classification key (any case). UNIFORMAT/UNIFORMAT2 use the
// UniFormat II file's pair, else the built-in one; UNICLASS, TALO and ICMS3_EN their file's pair,
// tree and lookup each falling back to EVS on its own; CUSTOM the custom pair, each falling back to
// EVS, after loading the custom standards through load_custom_standards when the custom tree is
// empty and making state.custom_standard_name current when it names a known standard; EVS and every
// other key the EVS pair. state.classification becomes the canonical key ("UNIFORMAT2", or "" for
// an unknown key); state.standard_use_codes becomes true except under CUSTOM. Units and currency
// change only through the custom standard. The caller then reloads the opening code map and
// refreshes whatever shows codes.
void set_active_code_system(ProjectState& state, CodeSystemState& codes, const QString& classification,
                            const std::function<void()>& load_custom_standards = {});

// Makes a custom standard of state.custom_standards current: its name, rows, profile (unit system
// "metric" and currency "EUR" when missing), the window's unit system and currency when the profile's
// are not empty, standard_use_codes (false when missing), and the custom pair rebuilt from the rows.
// An empty or unknown name changes nothing. The active tree and rule stay until the next switch.
void set_current_custom_standard(ProjectState& state, CodeSystemState& codes, const QString& name);

// The line that tells the user why a standard of a classification key (any case) is not showing
// its own codes: which file of standards_dir() was not found or gave no codes, and what stands in
// for it (the EVS codes; the built-in list for UniFormat II). Nothing for the standards that need
// no file (EVS, General, custom) and for a standard whose file was read.
std::optional<QString> missing_standard_file_notice(const CodeSystemState& codes,
                                                    const QString& classification);

// --- Asking about codes ------------------------------------------------------------------------

// The code's name in the active lookup; "" for an empty code or one the lookup lacks.
QString evs_node_name(const CodeSystemState& codes, const QString& code);
// The code's parent by the active rule; "" for an empty code.
QString evs_parent_code(const CodeSystemState& codes, const QString& code);
// The code's chain by the active rule, root first.
QStringList evs_chain_codes(const CodeSystemState& codes, const QString& code);

} // namespace kelvoran
