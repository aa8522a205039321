#pragma once
// The file form of the budget stores' compound keys ((code, description, unit) and the like): the
// parts joined with "||", as every project file has them. A part that holds "|" where the join
// could not be split back into the same parts ("a||b", "a|" before a separator, or a key whose
// joined text starts with "[") is written instead as the JSON text of the list of parts, which the
// reader tells apart because a plain joined key never starts with "[" then.

#include <QString>
#include <QStringList>

namespace kelvoran {

QString join_store_key(const QStringList& parts);
// The parts of a key as written by join_store_key, or of an older file's key split at "||".
QStringList split_store_key(const QString& key);

} // namespace kelvoran
