#pragma once

// A symbol the icon table lacks, or one no theme draws, leaves a blank where the user expects a
// picture: the test that showed it fails. Installed by the widget tests' mains.

#include <QString>
#include <QtGlobal>

#include <gtest/gtest.h>

namespace UiTest {

inline QtMessageHandler& previousMessageHandler()
{
    static QtMessageHandler handler = nullptr;
    return handler;
}

inline void failOnMissingSymbols(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (type == QtWarningMsg && context.category && qstrcmp(context.category, "fr.korrin.Trovella.icons") == 0)
        ADD_FAILURE() << qPrintable(message);
    if (previousMessageHandler())
        previousMessageHandler()(type, context, message);
}

inline void installMissingSymbolFailures()
{
    previousMessageHandler() = qInstallMessageHandler(failOnMissingSymbols);
}

} // namespace UiTest
