#include "commands.h"

#include "config/configuration.h"
#include "settings/cipherkey.h"
#include "settings/cnpj.h"
#include "settings/register.h"

#include <QFile>
#include <QTextStream>

#include <cstdio>

namespace {

const char kUsage[] =
    "usage: orv-tools-cli settings show\n"
    "       orv-tools-cli settings set activation-code|cnpj|cert-type|uf  (value on standard input)\n";

// The first line of standard input without its line end; nothing when there is no line at all.
bool readValue(QString *value)
{
    QFile in;
    if (!in.open(stdin, QIODevice::ReadOnly))
        return false;
    QByteArray line = in.readLine();
    if (line.isEmpty())
        return false;
    if (line.endsWith('\n'))
        line.chop(1);
    if (line.endsWith('\r'))
        line.chop(1);
    *value = QString::fromUtf8(line);
    return true;
}

QString number(int value)
{
    if (value == -1)
        return QStringLiteral("-1 (not stored)");
    return QString::number(value);
}

int show(Register &reg, QTextStream &out, QTextStream &err)
{
    const bool codeStored = !reg.readActivationCode().isEmpty();
    const QString cnpj = reg.readCNPJCompany();
    const int certType = reg.readCertType();
    const int uf = reg.readUF();
    if (!reg.keyProblem().isEmpty()) {
        err << "orv-tools-cli settings: " << reg.keyProblem() << '\n';
        return 1;
    }
    out << "activation-code: " << (codeStored ? "stored" : "not stored") << '\n'
        << "cnpj: " << cnpj << '\n'
        << "cert-type: " << number(certType) << '\n'
        << "uf: " << number(uf) << '\n';
    return 0;
}

using SaveSlot = void (Register::*)(const QString &);

SaveSlot saveSlotFor(const QString &name)
{
    if (name == QLatin1String("activation-code"))
        return &Register::saveActivationCode;
    if (name == QLatin1String("cnpj"))
        return &Register::saveCnpjCompany;
    if (name == QLatin1String("cert-type"))
        return &Register::saveCertType;
    if (name == QLatin1String("uf"))
        return &Register::saveUF;
    return nullptr;
}

int set(Register &reg, const QString &name, SaveSlot saveSlot, QTextStream &out, QTextStream &err)
{
    QString value;
    if (!readValue(&value)) {
        err << "orv-tools-cli settings: no value on standard input for " << name << '\n';
        return 1;
    }
    if (saveSlot == &Register::saveCnpjCompany) {
        const QString problem = Cnpj::problem(value);
        if (!problem.isEmpty()) {
            err << "orv-tools-cli settings: " << name << " not saved: " << problem << '\n';
            return 1;
        }
    }
    (reg.*saveSlot)(value);
    if (!reg.lastSaveSucceeded()) {
        err << "orv-tools-cli settings: " << name << " not saved: "
            << (reg.keyProblem().isEmpty() ? QStringLiteral("settings file %1 cannot be written")
                                                 .arg(Register::settingsFilePath())
                                           : reg.keyProblem())
            << '\n';
        return 1;
    }
    out << name << " saved\n";
    return 0;
}

} // namespace

int runSettings(const Configuration &config, const QStringList &args)
{
    QTextStream out(stdout);
    QTextStream err(stderr);

    const bool isShow = args.size() == 1 && args.first() == QLatin1String("show");
    const bool isSet = args.size() == 2 && args.first() == QLatin1String("set");
    if (!isShow && !isSet) {
        err << kUsage;
        return 2;
    }
    const SaveSlot saveSlot = isSet ? saveSlotFor(args.at(1)) : nullptr;
    if (isSet && !saveSlot) {
        err << "orv-tools-cli settings: unknown setting " << args.at(1) << "\n\n" << kUsage;
        return 2;
    }

    Register reg(CipherKey::resolve(config.cipherKeyState(), config.cipherKey(), Register::settingsFolder()));
    if (!reg.keyProblem().isEmpty()) {
        err << "orv-tools-cli settings: " << reg.keyProblem() << '\n';
        return 1;
    }
    return isShow ? show(reg, out, err) : set(reg, args.at(1), saveSlot, out, err);
}
