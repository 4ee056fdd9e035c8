// The one helper every CSV writer of the console takes its text fields from:
// nothing a spreadsheet would run as a formula, nothing that splits a row,
// and reading a field back gives the text that was written.

#include "utils/csv_field.h"

#include <gtest/gtest.h>

namespace {

TEST(CsvField, FormulasAreWrittenAsTextAndReadBackAsTheyWere)
{
    const struct {
        const char* text;
        const char* written;
    } cases[] = {
        {"Lead vocal", "Lead vocal"},
        {"=CMD(\"/c calc\")", "\"'=CMD(\"\"/c calc\"\")\""},
        {"+1+1", "'+1+1"},
        {"-2+3", "'-2+3"},
        {"@SUM(A1:A9)", "'@SUM(A1:A9)"},
        {"\tTAB", "'\tTAB"},
        {"\rCR", "\"'\rCR\""},
        {"a, b", "\"a, b\""},
        {"say \"hi\"", "\"say \"\"hi\"\"\""},
        {"x=1", "x=1"},
        {"'quoted", "'quoted"},
        {"'=already", "''=already"},
        {"''", "'''"},
        {"", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const QString text = QString::fromUtf8(c.text);
        const QByteArray field = csvField(text);
        EXPECT_EQ(field, QByteArray(c.written));
        // Unquoted as a CSV reader would, then read back.
        QByteArray unquoted = field;
        if (unquoted.startsWith('"')) {
            unquoted = unquoted.mid(1, unquoted.size() - 2);
            unquoted.replace("\"\"", "\"");
        }
        EXPECT_EQ(csvFieldText(unquoted), text);
    }
    // Another separator quotes on that one only.
    EXPECT_EQ(csvField(QStringLiteral("a;b"), ';'), QByteArray("\"a;b\""));
    EXPECT_EQ(csvField(QStringLiteral("=a,b"), ';'), QByteArray("'=a,b"));
}

} // namespace
