// The entry of the window test programs: an offscreen QApplication that lives for the whole run,
// this thread marked as the main thread, and the main-thread queue drained by Qt's event loop.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <QApplication>

#include "platform/main_thread.h"

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  setenv("SDL_AUDIODRIVER", "dummy", 0);
  QApplication app(argc, argv);
  platform::SetMainThread();
  platform::SetMainThreadWakeHook([] {
    QMetaObject::invokeMethod(
        qApp, [] { platform::ProcessPendingCalls(); }, Qt::QueuedConnection);
  });
  ::testing::InitGoogleTest(&argc, argv);
  const int result = RUN_ALL_TESTS();
  platform::SetMainThreadWakeHook({});
  return result;
}
