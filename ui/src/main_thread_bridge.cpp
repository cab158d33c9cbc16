#include "ui/main_thread_bridge.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <atomic>

#include "platform/main_thread.h"

namespace ui {
namespace {

// Set while a drain is posted and not yet run, so a burst of calls posts one drain.
std::atomic<bool> drainQueued{false};

}  // namespace

void InstallMainThreadBridge() {
  platform::SetMainThreadWakeHook([] {
    QCoreApplication* app = QCoreApplication::instance();
    if (app == nullptr || drainQueued.exchange(true)) return;
    QMetaObject::invokeMethod(
        app,
        [] {
          drainQueued = false;
          platform::ProcessPendingCalls();
        },
        Qt::QueuedConnection);
  });
}

void RemoveMainThreadBridge() {
  platform::SetMainThreadWakeHook({});
  drainQueued = false;
}

}  // namespace ui
