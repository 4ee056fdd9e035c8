#include <QApplication>
#include <gtest/gtest.h>

// Every test executable runs inside one QApplication so that timers,
// coroutines and widgets behave as they do in the console.
int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
