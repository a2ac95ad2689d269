/*
 * Turns a failed settings or key operation into a value that can be returned, tested and put into
 * words. A problem starts in one of the two factories, or is filled in field by field by the
 * caller, and is worded only when someone asks for text. One wording is English for the log, the
 * other Portuguese for the dialog; both switch on the same kind and draw on the helpers above them
 * for the subject, the file type and the system's reason. A new kind or subject therefore needs a
 * branch in both languages.
 */
#include "settings/storeproblem.h"

#include <cerrno>
#include <cstring>
#include <sys/stat.h>

namespace {

// There is no default label, so a compiler that warns about unhandled enumerators can point at a
// newly added subject. None leaves the switch and gets the neutral noun.
QString subjectName(StoreProblem::Subject subject)
{
    switch (subject) {
    case StoreProblem::Subject::SettingsFile:
        return QStringLiteral("settings file");
    case StoreProblem::Subject::SettingsFolder:
        return QStringLiteral("settings folder");
    case StoreProblem::Subject::KeyFile:
        return QStringLiteral("cipher key file");
    case StoreProblem::Subject::Configuration:
        return QStringLiteral("configuration file");
    case StoreProblem::Subject::None:
        break;
    }
    return QStringLiteral("file");
}

// Expects the file-type bits alone, already masked with S_IFMT. The cases compare for equality, so
// a full mode such as 0100644 would miss S_IFREG (0100000) and end in the default.
QString typeName(mode_t type)
{
    switch (type) {
    case S_IFIFO:
        return QStringLiteral("a FIFO");
    case S_IFCHR:
        return QStringLiteral("a character device");
    case S_IFBLK:
        return QStringLiteral("a block device");
    case S_IFSOCK:
        return QStringLiteral("a socket");
    case S_IFDIR:
        return QStringLiteral("a folder");
    case S_IFLNK:
        return QStringLiteral("a symbolic link");
    case S_IFREG:
        return QStringLiteral("a file");
    // Zero matches none of the S_IF constants, so it can stand for a link whose target does not
    // exist.
    case 0:
        return QStringLiteral("a symbolic link to nothing");
    default:
        return QStringLiteral("not a regular file");
    }
}

// The subject with its article, and whether its noun is feminine (for agreement).
struct PortugueseSubject
{
    QString name;
    // Participles later in the sentence must agree with this noun: "lido" for o arquivo, "lida"
    // for a pasta.
    bool feminine = false;
};

PortugueseSubject portugueseSubject(StoreProblem::Subject subject)
{
    switch (subject) {
    case StoreProblem::Subject::SettingsFile:
        return {QStringLiteral("O arquivo de configurações"), false};
    case StoreProblem::Subject::SettingsFolder:
        return {QStringLiteral("A pasta de configurações"), true};
    case StoreProblem::Subject::KeyFile:
        return {QStringLiteral("O arquivo da chave"), false};
    case StoreProblem::Subject::Configuration:
        return {QStringLiteral("O arquivo de configuração"), false};
    case StoreProblem::Subject::None:
        break;
    }
    return {QStringLiteral("O arquivo"), false};
}

// Takes the same masked bits as typeName(), but gives character and block devices one shared
// wording.
QString portugueseType(mode_t type)
{
    switch (type) {
    case S_IFIFO:
        return QStringLiteral("um FIFO");
    case S_IFCHR:
    case S_IFBLK:
        return QStringLiteral("um dispositivo");
    case S_IFSOCK:
        return QStringLiteral("um socket");
    case S_IFDIR:
        return QStringLiteral("uma pasta");
    case S_IFLNK:
        return QStringLiteral("um link simbólico");
    case S_IFREG:
        return QStringLiteral("um arquivo");
    case 0:
        return QStringLiteral("um link simbólico para um arquivo que não existe");
    default:
        return QStringLiteral("um arquivo especial");
    }
}

// Brings its own leading space and parentheses, so the templates put its placeholder right after a
// word. With error 0 it vanishes and the sentence still closes cleanly.
QString portugueseReason(int error)
{
    return error ? QStringLiteral(" (%1)").arg(SafeFile::errorText(error, SafeFile::Language::Portuguese)) : QString();
}

// strerror() answers in the encoding of the current locale and may reuse its buffer on a later
// call, hence the immediate conversion to a QString. Error 0 means no system reason is known and
// adds nothing, not even the colon.
QString systemError(int error)
{
    return error ? QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(error)) : QString();
}

} // namespace

// Fills in only what every problem has. Callers add what their kind needs afterwards, such as
// error for a failed read, or length, limit and inBytes for a value that is too long.
StoreProblem StoreProblem::of(Kind kind, Subject subject, const QString &file)
{
    StoreProblem p;
    p.kind = kind;
    p.subject = subject;
    p.file = file;
    return p;
}

// Copies the details of the file result first and then maps its outcome to a kind. The key, lock
// and length kinds have no file outcome behind them and never come from here.
StoreProblem StoreProblem::fromFile(const SafeFile::Result &result, Subject subject, const QString &file)
{
    StoreProblem p;
    p.subject = subject;
    p.file = file;
    p.error = result.error;
    p.type = result.type;
    p.viaLink = result.viaLink;
    switch (result.outcome) {
    case SafeFile::Outcome::Ok:
    // Absence counts as no problem, and a fresh object is returned so that the subject and path
    // set above do not linger in it. A caller for whom a missing file is an error has to test for
    // Absent itself.
    case SafeFile::Outcome::Absent:
        return StoreProblem();
    case SafeFile::Outcome::NotRegular:
        p.kind = Kind::NotRegular;
        break;
    case SafeFile::Outcome::LinkByOther:
        p.kind = Kind::LinkByOther;
        break;
    case SafeFile::Outcome::OwnedByOther:
        p.kind = Kind::OwnedByOther;
        break;
    case SafeFile::Outcome::Unreadable:
        p.kind = Kind::Unreadable;
        break;
    case SafeFile::Outcome::TooLarge:
        p.kind = Kind::TooLarge;
        break;
    case SafeFile::Outcome::WriteFailed:
        p.kind = Kind::WriteFailed;
        break;
    // There is no kind of its own for a name already taken. Setting EEXIST makes the text give
    // that reason, whatever error the result carried.
    case SafeFile::Outcome::Exists:
        p.kind = Kind::WriteFailed;
        p.error = EEXIST;
        break;
    }
    return p;
}

QString StoreProblem::logText() const
{
    const QString what = subjectName(subject) + QLatin1Char(' ') + file;
    switch (kind) {
    case Kind::None:
        return QString();
    case Kind::NoKey:
        return QStringLiteral("no cipher key was given to the settings store");
    case Kind::MalformedKey:
        if (subject == Subject::Configuration)
            return QStringLiteral("the configured [settings] cipher_key is not a signed 32-bit integer; "
                                  "stored settings cannot be read or written until it is corrected");
        return QStringLiteral("cipher key file %1 does not hold a signed 32-bit integer; stored settings "
                              "cannot be read or written until it is restored or [settings] cipher_key "
                              "is configured").arg(file);
    case Kind::KeyMissing:
        // Both paths go into one arg() call, which replaces all placeholders in a single pass.
        // With chained calls, a path that itself contains "%2" would be taken for a placeholder.
        return QStringLiteral("cipher key file %1 is missing, but values are stored in %2; "
                              "they cannot be read without it").arg(file, storedIn);
    case Kind::KeyMismatch:
        // The configuration file may be unknown; its path is then left out together with the
        // parentheses around it.
        if (subject == Subject::Configuration)
            return QStringLiteral("the configured [settings] cipher_key%1 deciphers none of the values stored in %2")
                .arg(file.isEmpty() ? QString() : QStringLiteral(" (in %1)").arg(file), storedIn);
        return QStringLiteral("the key in cipher key file %1 deciphers none of the values stored in %2")
            .arg(file, storedIn);
    case Kind::NotRegular:
        if (subject == Subject::SettingsFolder)
            return QStringLiteral("%1 is not a folder (it is %2)").arg(what, typeName(type));
        return QStringLiteral("%1 is not a regular file (it is %2); it is not opened").arg(what, typeName(type));
    case Kind::LinkByOther:
        return QStringLiteral("%1 is a symbolic link that belongs to another user; it is not followed").arg(what);
    case Kind::OwnedByOther:
        // With a link, the path shown is the link's while the foreign owner is that of its target,
        // so the text must say which of the two is meant.
        if (viaLink)
            return QStringLiteral("%1 is a symbolic link to a file of another user; that file is neither read "
                                  "nor written").arg(what);
        return QStringLiteral("%1 belongs to another user; it is neither read nor written").arg(what);
    case Kind::Unreadable:
        return QStringLiteral("%1 cannot be read%2").arg(what, systemError(error));
    case Kind::TooLarge:
        return QStringLiteral("%1 is too large to be read").arg(what);
    case Kind::WriteFailed:
        return QStringLiteral("%1 cannot be written%2").arg(what, systemError(error));
    case Kind::Locked:
        return QStringLiteral("%1 is locked by another process").arg(what);
    case Kind::ValueTooLong:
        // Each chained arg() fills the lowest number left, so the order is length, limit, unit,
        // although the unit stands second in the sentence. A length of 20 against a limit of 18
        // gives "the value is 20 characters long; at most 18 are kept". Chaining does no harm
        // here, as numbers bring in no percent signs.
        return QStringLiteral("the value is %1 %3 long; at most %2 are kept").arg(length).arg(limit)
            .arg(inBytes ? QStringLiteral("bytes") : QStringLiteral("characters"));
    }
    // Reached only if kind holds a value outside the cases above, since each of them returns.
    return QString();
}

QString StoreProblem::dialogText() const
{
    const PortugueseSubject s = portugueseSubject(subject);
    const QString what = s.name + QLatin1Char(' ') + file;
    // Completes participles cut off before their last letter in the templates: "usad%2" becomes
    // "usada" for the settings folder and "usado" for the files.
    const QString ending = s.feminine ? QStringLiteral("a") : QStringLiteral("o");
    switch (kind) {
    case Kind::None:
        return QString();
    case Kind::NoKey:
        return QStringLiteral("Nenhuma chave de cifra foi configurada: os valores guardados não podem ser lidos "
                              "nem gravados.");
    case Kind::MalformedKey:
        if (subject == Subject::Configuration)
            return QStringLiteral("A chave cipher_key da configuração%1 não é um número inteiro de 32 bits com "
                                  "sinal: os valores guardados não podem ser lidos nem gravados até que ela seja "
                                  "corrigida.")
                .arg(file.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(file));
        return QStringLiteral("O arquivo da chave %1 não contém uma chave válida: os valores guardados não podem "
                              "ser lidos nem gravados até que ele seja restaurado.").arg(file);
    case Kind::KeyMissing:
        // The numbers, not the positions, decide what goes where: %2 comes first in the sentence
        // but still receives storedIn.
        return QStringLiteral("Há valores guardados em %2, mas o arquivo da chave %1 não existe: sem ele, esses "
                              "valores não podem ser lidos. Restaure o arquivo da chave ou apague os valores "
                              "guardados para recomeçar.").arg(file, storedIn);
    case Kind::KeyMismatch:
        if (subject == Subject::Configuration)
            return QStringLiteral("A chave cipher_key da configuração%1 não decifra nenhum dos valores guardados "
                                  "em %2. Corrija a chave ou apague os valores guardados para recomeçar.")
                .arg(file.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(file), storedIn);
        return QStringLiteral("A chave do arquivo %1 não decifra nenhum dos valores guardados em %2. Restaure o "
                              "arquivo da chave correto ou apague os valores guardados para recomeçar.")
            .arg(file, storedIn);
    case Kind::NotRegular:
        if (subject == Subject::SettingsFolder)
            return QStringLiteral("%1 não é uma pasta (é %2).").arg(what, portugueseType(type));
        return QStringLiteral("%1 não é um arquivo comum (é %2) e não é aberto.").arg(what, portugueseType(type));
    case Kind::LinkByOther:
        return QStringLiteral("%1 é um link simbólico de outro usuário e não é seguido.").arg(what);
    case Kind::OwnedByOther:
        if (viaLink)
            return QStringLiteral("%1 é um link simbólico para um arquivo de outro usuário; esse arquivo não é "
                                  "lido nem gravado.").arg(what);
        return QStringLiteral("%1 pertence a outro usuário e não é usad%2.").arg(what, ending);
    case Kind::Unreadable:
        // The ending and the reason follow each other without a blank, because the reason supplies
        // its own. For a file with an error this reads "lido (reason).", and without one "lido.".
        return QStringLiteral("%1 não pode ser lid%2%3.").arg(what, ending, portugueseReason(error));
    case Kind::TooLarge:
        return QStringLiteral("%1 é grande demais para ser lid%2.").arg(what, ending);
    case Kind::WriteFailed:
        // For the folder, a write failure means that it could not be made or prepared, so the verb
        // changes. The participle is written out in the feminine, as the only subject here is "a
        // pasta".
        if (subject == Subject::SettingsFolder)
            return QStringLiteral("%1 não pode ser criada%2.").arg(what, portugueseReason(error));
        return QStringLiteral("%1 não pode ser gravad%2%3.").arg(what, ending, portugueseReason(error));
    case Kind::Locked:
        return QStringLiteral("%1 está bloquead%2 por outro processo.").arg(what, ending);
    case Kind::ValueTooLong:
        // Neither subject nor file is named: the value itself is at fault. The arguments follow
        // the same order as in logText().
        return QStringLiteral("O valor tem %1 %3; cabem no máximo %2. Nada foi gravado.").arg(length).arg(limit)
            .arg(inBytes ? QStringLiteral("bytes") : QStringLiteral("caracteres"));
    }
    return QString();
}
