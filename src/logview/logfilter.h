#pragma once

#include "logview/logline.h"

#include <QString>

#include <atomic>

/// Which lines a log view keeps: those holding a text (compared as
/// LogLine::fold folds) and, when problemsOnly, only errors and warnings.
struct LogFilter
{
    QString foldedText;
    bool problemsOnly = false;
    LogLine::Matcher matcher;

    LogFilter() = default;
    LogFilter(const QString &text, bool problems)
        : foldedText(LogLine::fold(text))
        , problemsOnly(problems)
        , matcher(foldedText)
    {
    }

    bool isActive() const { return !foldedText.isEmpty() || problemsOnly; }
    /// stop, when given, ends a long search early; the line is then refused.
    bool accepts(const QString &line, LogLine::Level level, const std::atomic<bool> *stop = nullptr) const
    {
        return (!problemsOnly || level != LogLine::Level::None) && matcher.indexIn(line, 0, stop) >= 0;
    }
};
