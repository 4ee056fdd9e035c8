// The layers point one way: the views talk only to the providers, the link
// knows no state holder or widget, the widget kit knows no receiver. Read from
// the source tree itself, so that an include that crosses a layer fails here
// and names its file and line.

#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <QStringList>
#include <QTextStream>

#include <ostream>

namespace {

struct LayerRule {
    const char* folder;    // below src/
    const char* forbidden; // include prefixes it must not use, separated by |
};
void PrintTo(const LayerRule& r, std::ostream* os) { *os << r.folder; }

// Every `#include "x/..."` of the folder whose x is forbidden, as "file:line: text".
QStringList crossings(const LayerRule& rule)
{
    const QDir root(QStringLiteral(ORVANE_SOURCE_DIR));
    const QString folder = root.filePath(QStringLiteral("src/") + QLatin1String(rule.folder));
    const QRegularExpression include(QStringLiteral(R"(^\s*#\s*include\s*"(%1))").arg(QLatin1String(rule.forbidden)));
    QStringList found;
    QDirIterator it(folder, {QStringLiteral("*.h"), QStringLiteral("*.cpp")}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
            found << root.relativeFilePath(path) + QStringLiteral(": unreadable");
            continue;
        }
        QTextStream in(&file);
        for (int line = 1; !in.atEnd(); ++line) {
            const QString text = in.readLine();
            if (include.match(text).hasMatch())
                found << QStringLiteral("%1:%2: %3").arg(root.relativeFilePath(path)).arg(line).arg(text.trimmed());
        }
    }
    return found;
}

class LayeringTest : public ::testing::TestWithParam<LayerRule> {};

TEST_P(LayeringTest, NoIncludeCrossesALayerUpwardsOrPastTheProviders)
{
    const QString folder = QDir(QStringLiteral(ORVANE_SOURCE_DIR)).filePath(QStringLiteral("src/") + QLatin1String(GetParam().folder));
    ASSERT_TRUE(QDir(folder).exists()) << folder.toStdString();
    const QStringList found = crossings(GetParam());
    EXPECT_TRUE(found.isEmpty()) << found.join(QLatin1Char('\n')).toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Layers, LayeringTest,
    ::testing::Values(LayerRule{"views", "vorel_connect/"},
                      LayerRule{"providers", "views/|my_uikits/|watch/|app/"},
                      LayerRule{"vorel_connect", "providers/|views/|my_uikits/|models/|watch/|app/"},
                      LayerRule{"my_uikits", "providers/|vorel_connect/|views/|models/|watch/"},
                      LayerRule{"models", "providers/|views/|my_uikits/"},
                      LayerRule{"utils", "providers/|views/|vorel_connect/|models/"}),
    [](const auto& info) { return std::string(info.param.folder); });

} // namespace
