#pragma once
// The pictures of the tool bar and the preview buttons, drawn in code so they stay sharp at any
// size and take the skin's colours from nothing (they carry their own).
#include <QIcon>
#include <QString>

namespace app {

// kind: "add", "remove", "clear", "start", "pause", "stop", "settings", "skin", "help", "play",
// "sound", "mute", "snapshot", "snapshotSettings", "program". An unknown kind gives a blank icon.
QIcon ToolIcon(const QString& kind, int size = 32);

}  // namespace app
