#pragma once

#include "config/clientoptions.h"
#include "driversimulator.h"

#include <QString>
#include <QTemporaryDir>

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

/// Client options aimed at a simulator on this port, servers unset.
ClientOptions clientOptions(quint16 driverPort);

/// Directory of the build tree (for the programs under test).
QString binaryDir();

/// Points HOME and XDG_CONFIG_HOME (home/config) into home, so that nothing
/// touches the user's own settings; call before QSettings first looks.
/// False when home is not usable.
bool usePrivateHome(const QTemporaryDir &home);

} // namespace TestSupport
