// The bridge from the main-thread call queue to Qt's event loop: calls queued by workers run
// from the event loop, in order, and a burst of calls posts one drain.
#include "ui/main_thread_bridge.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTest>
#include <atomic>
#include <thread>
#include <vector>

#include "platform/main_thread.h"

TEST(MainThreadBridge, WorkerCallsRunFromTheEventLoopInOrder) {
  ui::InstallMainThreadBridge();
  std::vector<int> order;
  std::atomic<bool> workerDone{false};
  std::thread worker([&] {
    for (int i = 0; i < 50; ++i) platform::PostToMainThread([&order, i] { order.push_back(i); });
    // A blocking call returns only once the event loop has run it (and everything before it).
    platform::CallInMainThread([&order] { order.push_back(-1); });
    workerDone = true;
  });
  EXPECT_TRUE(QTest::qWaitFor([&] { return workerDone.load(); }, 5000));
  worker.join();
  ASSERT_EQ(order.size(), 51u);
  for (int i = 0; i < 50; ++i) EXPECT_EQ(order[i], i);
  EXPECT_EQ(order.back(), -1);
  // The bridge stays installed: it does what the test programs' own hook does.
}

// Counts the queued calls delivered to the application object.
class DrainCounter : public QObject {
 public:
  int Drains = 0;
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == qApp && event->type() == QEvent::MetaCall) ++Drains;
    return false;
  }
};

TEST(MainThreadBridge, ABurstOfCallsPostsOneDrain) {
  ui::InstallMainThreadBridge();
  QCoreApplication::sendPostedEvents(qApp, QEvent::MetaCall);  // nothing left from before
  DrainCounter counter;
  qApp->installEventFilter(&counter);
  int ran = 0;
  std::thread worker([&] {
    for (int i = 0; i < 1000; ++i) platform::PostToMainThread([&ran] { ++ran; });
  });
  worker.join();
  QCoreApplication::sendPostedEvents(qApp, QEvent::MetaCall);
  qApp->removeEventFilter(&counter);
  EXPECT_EQ(ran, 1000);
  EXPECT_EQ(counter.Drains, 1);
}
