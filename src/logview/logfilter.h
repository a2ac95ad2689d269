#pragma once

#include "logview/logline.h"

#include <QString>

/// Which lines a log view keeps: those holding a text (compared as
/// LogLine::fold folds) and, when problemsOnly, only errors and warnings.
struct LogFilter
{
    QString foldedText;
    bool problemsOnly = false;

    LogFilter() = default;
    LogFilter(const QString &text, bool problems)
        : foldedText(LogLine::fold(text))
        , problemsOnly(problems)
    {
    }

    bool isActive() const { return !foldedText.isEmpty() || problemsOnly; }
    bool accepts(const QString &line, LogLine::Level level) const
    {
        return (!problemsOnly || level != LogLine::Level::None) && LogLine::contains(line, foldedText);
    }
};
