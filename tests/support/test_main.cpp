#include <QApplication>
#include <QTemporaryDir>
#include <gtest/gtest.h>

// Every test executable runs inside one QApplication so that timers,
// coroutines and widgets behave as they do in the console.
int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Settings, logs and racks of a test run go to a folder of its own: never
    // the operator's, and never what an earlier run left behind.
    QTemporaryDir data;
    if (qEnvironmentVariableIsEmpty("ORVANE_DATA_DIR") && data.isValid())
        qputenv("ORVANE_DATA_DIR", data.path().toLocal8Bit());
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
