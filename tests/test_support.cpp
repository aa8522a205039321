/*
 * Gives each test a throwaway home and application folder, with helpers around them. A TempHome
 * points HOME and MORVALEN_APP_DIR at new folders for as long as it lives, so it must exist before
 * the code that looks those up. The free functions find the sample drawings and compare the budget
 * stores of two sections.
 */
#include "test_support.h"

#include "kelvoran/base/app_paths.h"
#include "kelvoran/project/budget_section.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace kelvoran::testing {

// The initializers read the old values before the body overwrites them.
TempHome::TempHome()
    : home_(std::make_unique<QTemporaryDir>())
    , app_(std::make_unique<QTemporaryDir>())
    , old_home_(qgetenv("HOME"))
    , old_app_(qgetenv("MORVALEN_APP_DIR"))
{
    qputenv("HOME", home_->path().toLocal8Bit());
    qputenv("MORVALEN_APP_DIR", app_->path().toLocal8Bit());
    set_app_dir(QString());
}

// The body runs before the members go, so the variables point back before the folders are removed.
TempHome::~TempHome()
{
    qputenv("HOME", old_home_);
    qputenv("MORVALEN_APP_DIR", old_app_);
    set_app_dir(QString());
}

QString TempHome::home() const { return home_->path(); }
QString TempHome::app() const { return app_->path(); }
QString TempHome::home_file(const QString& name) const { return QDir(home()).filePath(name); }
QString TempHome::app_file(const QString& name) const { return QDir(app()).filePath(name); }

QString TempHome::write_text(const QString& path, const QByteArray& text)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return {};
    file.write(text);
    return path;
}

QByteArray TempHome::read_all(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

QString samples_dir()
{
    // A non-empty variable wins over the built-in path, even when it names no folder; the result
    // is then empty.
    QString dir = qEnvironmentVariable("MORVALEN_TEST_SAMPLES_DIR");
#ifdef MORVALEN_SAMPLES_DIR
    if (dir.isEmpty())
        dir = QStringLiteral(MORVALEN_SAMPLES_DIR);
#endif
    if (!dir.isEmpty() && QFileInfo(dir).isDir())
        return QDir(dir).canonicalPath();
    return {};
}

std::string differing_budget_stores(const BudgetSection& a, const BudgetSection& b, bool item_overrides)
{
    std::string out;
    // With code overrides and manual rows differing, the result is "code overrides, manual rows".
    const auto note = [&out](bool same, const char* name) {
        if (!same)
            out += std::string(out.empty() ? "" : ", ") + name;
    };
    note(!item_overrides || a._budget_overrides == b._budget_overrides, "item overrides");
    note(a._budget_code_overrides == b._budget_code_overrides, "code overrides");
    note(a._budget_unmapped_overrides == b._budget_unmapped_overrides, "unmapped overrides");
    note(a._manual_budget_rows == b._manual_budget_rows, "manual rows");
    note(a._budget_manual_values == b._budget_manual_values, "manual values");
    note(a._budget_manual_units_by_code == b._budget_manual_units_by_code, "unit prices by code");
    return out;
}

} // namespace kelvoran::testing
