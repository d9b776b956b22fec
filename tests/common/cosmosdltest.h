// Shared by the tests that run the cosmosdl plugin in their own process.
#pragma once

#include <qcosmosdlintegration.h>

#include <QtCore/QtPlugin>
#include <QtGui/QGuiApplication>

namespace CosmoSdlTest {

using namespace QCosmoSdlX11;

inline QCosmoSdlIntegration *integration()
{
    return QCosmoSdlIntegration::s_instance;
}

// Runs fn on the SDL thread and waits for it.
template<typename Fn>
void onSdlThread(Fn &&fn)
{
    integration()->uiThread.call(std::forward<Fn>(fn));
}

// Puts an event into SDL's own queue from the SDL thread, so that capture, queue and routing
// all see it as they would a real one.
inline void pushSdlEvent(SDL_Event event)
{
    onSdlThread([&] { SDL_PushEvent(&event); });
}

} // namespace CosmoSdlTest

// Use in place of QTEST_MAIN: selects the cosmosdl back end before the application exists.
#define COSMOSDL_TEST_MAIN(TestObject, AppClass)                                                \
    Q_IMPORT_PLUGIN(QCosmoSdlIntegrationPlugin)                                                   \
    int main(int argc, char **argv)                                                               \
    {                                                                                             \
        qputenv("QT_QPA_PLATFORM", "cosmosdl");                                                   \
        AppClass app(argc, argv);                                                                 \
        TestObject tc;                                                                            \
        QTEST_SET_MAIN_SOURCE_PATH                                                                \
        return QTest::qExec(&tc, argc, argv);                                                     \
    }
