#pragma once
// Connects the platform's main-thread call queue to Qt's event loop: whenever a worker queues a
// call, one queued drain is posted to the application object. main() installs it right after the
// QApplication exists and removes it before the application ends.
namespace ui {

void InstallMainThreadBridge();
void RemoveMainThreadBridge();

}  // namespace ui
