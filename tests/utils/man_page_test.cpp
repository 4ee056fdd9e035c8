/*
 * Keeps the manual page in step with the parser: it gathers the long option names from the --help
 * text and from the OPTIONS section of the page and expects the two sets to be equal. It then
 * checks that the page names three environment variables in bold and has an EXIT STATUS section.
 * The page is read from the path that the ORVANE_MAN_PAGE macro gives.
 */
#include "utils/app_options.h"

#include <QFile>
#include <QRegularExpression>
#include <QSet>
#include <gtest/gtest.h>

namespace {

// Long option names in the usage text that the parser prints for --help.
QSet<QString> parserOptionNames()
{
    const AppOptionsResult help = parseAppOptions({QStringLiteral("orvane"), QStringLiteral("--help")});
    QSet<QString> names;
    // Matches indented usage lines, which may start with a short option such as "-h, ", and
    // captures the long name. MultilineOption makes ^ match at the start of each line, so an
    // option mentioned mid-sentence in the usage text is not counted.
    static const QRegularExpression option(QStringLiteral("^\\s+(?:-\\w, )?--([a-z][a-z-]*)"),
                                           QRegularExpression::MultilineOption);
    for (auto it = option.globalMatch(help.output); it.hasNext();)
        names.insert(it.next().captured(1));
    return names;
}

// The options of the manual page: the first line after each .TP of the
// OPTIONS section, in troff's escaped form (\-\-port).
QSet<QString> manPageOptionNames(const QString& page)
{
    // The OPTIONS section runs from its heading to the next ".SH " heading after it. Only the line
    // that follows each ".TP" is searched, so options mentioned in the description text are
    // ignored.
    const qsizetype start = page.indexOf(QStringLiteral("\n.SH OPTIONS"));
    const qsizetype end = page.indexOf(QStringLiteral("\n.SH "), start + 1);
    const QStringList lines = page.mid(start, end - start).split(QLatin1Char('\n'));
    QSet<QString> names;
    // The backslashes are doubled twice, once for the C++ literal and once for the regex, so the
    // pattern matches troff's "\-\-"; names with "\-" inside are allowed too. remove then drops
    // the backslashes, so that "require\-complete" becomes "require-complete".
    static const QRegularExpression option(QStringLiteral("\\\\-\\\\-([a-z][a-z\\\\-]*)"));
    for (int i = 0; i + 1 < lines.size(); ++i) {
        if (lines.at(i) != QStringLiteral(".TP"))
            continue;
        for (auto it = option.globalMatch(lines.at(i + 1)); it.hasNext();)
            names.insert(it.next().captured(1).remove(QLatin1Char('\\')));
    }
    return names;
}

TEST(ManPage, ListsExactlyTheOptionsTheParserKnows)
{
    QFile file(QStringLiteral(ORVANE_MAN_PAGE));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << ORVANE_MAN_PAGE;
    const QString page = QString::fromUtf8(file.readAll());

    const QSet<QString> parser = parserOptionNames();
    const QSet<QString> man = manPageOptionNames(page);
    // Guards against a changed layout: if the regex found nothing, both sets would be empty and
    // the equality checks would still pass.
    ASSERT_TRUE(parser.contains(QStringLiteral("port"))) << "the usage text changed its layout";
    EXPECT_EQ(QSet<QString>(man).subtract(parser), QSet<QString>{}) << "in the manual page only";
    EXPECT_EQ(QSet<QString>(parser).subtract(man), QSet<QString>{}) << "not in the manual page";

    for (const char* variable : {"ORVANE_DATA_DIR", "ORVANE_LOG", "LIBSERIALPORT_PATH"})
        EXPECT_TRUE(page.contains(QStringLiteral(".B ") + QLatin1String(variable))) << variable;
    EXPECT_TRUE(page.contains(QStringLiteral(".SH EXIT STATUS")));
}

} // namespace
