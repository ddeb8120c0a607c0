#pragma once

// For widget tests (Qt): the one application object of a test program, and the PNG of what a
// widget shows, kept in the build's test-artifacts folder for a person to look at.

#include <QApplication>
#include <QImage>
#include <QString>
#include <QWidget>

#include <filesystem>
#include <string>

#include "Support/TestArtifacts.h"

namespace reruvaz::test {

inline QApplication& widgetApplication()
{
    static int argc = 1;
    static char name[] = "ZeveZaziWidgetTests";
    static char* argv[] = { name, nullptr };
    if (auto* existing = qobject_cast<QApplication*>(QCoreApplication::instance()))
        return *existing;
    static QApplication* application = new QApplication(argc, argv);
    return *application;
}

// Writes <artifacts>/<name>.png; returns its path (empty when it could not be written).
inline std::filesystem::path saveArtifact(const QImage& image, const std::string& name)
{
    const auto path = artifactsDirectory() / (name + ".png");
    return image.save(QString::fromStdString(path.string()), "PNG") ? path : std::filesystem::path();
}

inline std::filesystem::path saveArtifact(QWidget& widget, const std::string& name)
{
    // Pending layout requests first, so the picture shows what a person would see.
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    return saveArtifact(widget.grab().toImage(), name);
}

} // namespace reruvaz::test
