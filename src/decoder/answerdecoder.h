#pragma once

#include "decoder/decodedanswer.h"
#include "decoder/decodercontext.h"

/// Reads any CommandResult: a driver's answer (the module's return string),
/// a probe's result, or an error the client built.
namespace AnswerDecoder {

/// code: the request's "Code" (a built result does not carry it).
DecodedAnswer decode(const QString &code, const QJsonObject &result, const DecoderContext &context);

/// The probe codes the client runs itself instead of asking the driver.
bool isProbeCode(const QString &code);

} // namespace AnswerDecoder
