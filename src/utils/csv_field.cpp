#include "utils/csv_field.h"

namespace {

bool startsAFormula(char c) { return c == '=' || c == '+' || c == '-' || c == '@' || c == '\t' || c == '\r'; }

// A text that would start a formula, or one that already looks like a guarded
// one (so that reading it back gives the "'" too).
bool needsGuard(const QByteArray& b)
{
    if (b.isEmpty())
        return false;
    if (startsAFormula(b.front()))
        return true;
    return b.front() == '\'' && b.size() > 1 && (startsAFormula(b[1]) || b[1] == '\'');
}

} // namespace

QByteArray csvField(const QString& text, char separator)
{
    QByteArray b = text.toUtf8();
    if (needsGuard(b))
        b.prepend('\'');
    if (b.contains(separator) || b.contains('"') || b.contains('\n') || b.contains('\r')) {
        b.replace("\"", "\"\"");
        b = '"' + b + '"';
    }
    return b;
}

QString csvFieldText(const QByteArray& field)
{
    if (field.size() > 1 && field.front() == '\'' && needsGuard(field.mid(1)))
        return QString::fromUtf8(field.mid(1));
    return QString::fromUtf8(field);
}
