/*
 * Asks logind on the system bus to switch the computer off. Along the way it checks that the bus
 * is reachable, that the login manager answers, and that it allows this user to power off. Each
 * refusal becomes the reason written through the error pointer, and only an accepted PowerOff call
 * returns true.
 */
#include "app/run/power_off.h"

#include <QDBusConnection>
#include <QDBusInterface>
#include <QDBusReply>

namespace app {

bool LogindPowerOff::Request(QString* error) {
  auto fail = [error](const QString& why) {
    if (error) *error = why;
    return false;
  };
  QDBusConnection bus = QDBusConnection::systemBus();
  if (!bus.isConnected())
    return fail(QStringLiteral("无法连接系统总线: ") + bus.lastError().message());
  QDBusInterface manager(QStringLiteral("org.freedesktop.login1"),
                         QStringLiteral("/org/freedesktop/login1"),
                         QStringLiteral("org.freedesktop.login1.Manager"), bus);
  if (!manager.isValid())
    return fail(QStringLiteral("系统不提供关机服务 (logind): ") + manager.lastError().message());
  const QDBusReply<QString> can = manager.call(QStringLiteral("CanPowerOff"));
  if (!can.isValid()) return fail(can.error().message());
  // "challenge" is let through as well: the call below passes true for interactive, so polkit may
  // still ask the user to authenticate.
  if (can.value() != QStringLiteral("yes") && can.value() != QStringLiteral("challenge"))
    return fail(QStringLiteral("系统不允许本用户关闭计算机 (%1)").arg(can.value()));
  const QDBusReply<void> reply = manager.call(QStringLiteral("PowerOff"), true);
  if (!reply.isValid()) return fail(reply.error().message());
  return true;
}

}  // namespace app
