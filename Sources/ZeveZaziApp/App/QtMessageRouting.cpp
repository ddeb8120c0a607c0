#include "ZeveZaziApp/App/QtMessageRouting.h"

#include <QString>
#include <QtGlobal>

#include <atomic>
#include <cstdio>
#include <string>

#include "ReruVaz/Logging/ZirnAppLogger.h"

namespace zevezazi {

namespace {

std::atomic<reruvaz::ZirnAppLogger*> routedLogger { nullptr };
std::atomic<QtMessageHandler> formerHandler { nullptr };

// Called on whichever thread logs; the logger is safe from any thread.
void routeMessage(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    reruvaz::ZirnAppLogger* logger = routedLogger.load();
    if (logger && context.category && isBrowserEngineChatter(context.category)) {
        logger->debug(message.toStdString(), context.category);
        return;
    }
    if (const QtMessageHandler former = formerHandler.load()) {
        former(type, context, message);
        return;
    }
    std::fprintf(stderr, "%s\n", qPrintable(qFormatLogMessage(type, context, message)));
}

} // namespace

bool isBrowserEngineChatter(std::string_view category) { return category.starts_with("qt.webengine"); }

void routeQtMessages(reruvaz::ZirnAppLogger& logger)
{
    routedLogger = &logger;
    const QtMessageHandler former = qInstallMessageHandler(routeMessage);
    if (former != routeMessage)
        formerHandler = former;
}

} // namespace zevezazi
