#pragma once
// Test helpers shared by every test program: no test may touch a real user's files.

#include "kelvoran/measuring/tool_mode.h"

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

#include <memory>
#include <ostream>
#include <string>

namespace kelvoran {

struct BudgetSection;

// A failing comparison names the tool mode by its text.
inline void PrintTo(ToolMode mode, std::ostream* os)
{
    *os << to_text(mode).toStdString();
}

} // namespace kelvoran

namespace kelvoran::testing {

// A fresh home folder and application folder for one test; the previous ones come back when it ends.
class TempHome
{
public:
    TempHome();
    ~TempHome();
    TempHome(const TempHome&) = delete;
    TempHome& operator=(const TempHome&) = delete;

    QString home() const;
    QString app() const;
    // Path of a file under home / under the application folder.
    QString home_file(const QString& name) const;
    QString app_file(const QString& name) const;

    // Writes text (UTF-8) to a path, creating folders; returns the path.
    static QString write_text(const QString& path, const QByteArray& text);
    static QByteArray read_all(const QString& path);

private:
    std::unique_ptr<QTemporaryDir> home_;
    std::unique_ptr<QTemporaryDir> app_;
    QByteArray old_home_;
    QByteArray old_app_;
};

// Folder of the real sample drawings beside the repository, or empty when it is absent (a fresh
// clone has none); tests that need it skip with a clear message. MORVALEN_TEST_SAMPLES_DIR names
// another folder, for a checkout that has none beside it (a second work tree).
QString samples_dir();

// The budget stores an undo brings back (item, code and unmapped overrides, manual rows, manual
// values, unit prices by code) that differ between a and b, by name; empty when none does. The
// item overrides are left out when asked.
std::string differing_budget_stores(const BudgetSection& a, const BudgetSection& b,
                                    bool item_overrides = true);

} // namespace kelvoran::testing
