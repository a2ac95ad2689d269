#pragma once

#include "config/clientoptions.h"
#include "driversimulator.h"

#include <QString>
#include <QTemporaryDir>
#include <QVariant>

/// The development identity made at build time (scripts/make-identity) and
/// small helpers the tests share.
namespace TestSupport {

QString identityDir();
QString identityFile(const QString &name);
QByteArray passphrase();

/// The client identity the simulator trusts.
ClientIdentity clientIdentity();
/// A client certificate from a CA the simulator does not trust.
ClientIdentity rogueClientIdentity();
SimulatorIdentity simulatorIdentity();

/// Client options aimed at a simulator on this port, servers unset; the
/// limits given replace those codes' own, so that no test waits for them.
ClientOptions clientOptions(quint16 driverPort, const ClientOptions::TimeLimits &limits = {});

/// Directory of the build tree (for the programs under test).
QString binaryDir();

/// Points HOME and XDG_CONFIG_HOME (home/config) into home, so that nothing
/// touches the user's own settings; call before QSettings first looks.
/// False when home is not usable.
bool usePrivateHome(const QTemporaryDir &home);

/// A value of an INI file as QSettings reads it. Read from a copy under a
/// name of its own: QSettings would otherwise answer from what it read of the
/// same name before, when the file changed within the same millisecond.
QVariant iniValue(const QString &file, const QString &key);
/// Sets key in the INI file as QSettings writes it, through such a copy.
bool setIniValue(const QString &file, const QString &key, const QVariant &value);

/// Makes path itself (never the target of a link) belong to another user
/// (nobody); false when this process may not, which only root may.
bool giveToAnotherUser(const QString &path);

} // namespace TestSupport
