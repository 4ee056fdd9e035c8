#pragma once

#include <QByteArray>
#include <QString>

// One field of a CSV file the console writes, made safe for a spreadsheet:
// a text that starts with "=", "+", "-", "@", a tab or a CR is a formula to
// a spreadsheet (a receiver named "=CMD(" would run), so it gets a leading
// "'" that the spreadsheet shows as text; a field holding the separator, a
// quote or a line break is quoted, its quotes doubled. Every CSV writer of
// the console (coordination export, event day files, scan names) takes its
// text fields from here; numbers the console formats itself need no help.
QByteArray csvField(const QString& text, char separator = ',');

// The text a field written by csvField stood for (already unquoted): the
// "'" put before a formula character is taken off again.
QString csvFieldText(const QByteArray& field);
