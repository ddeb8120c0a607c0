#pragma once

// The browser engine's mail page (MailWebEngine.h), built into the engine's module only.

#include <QByteArray>
#include <QUrl>

#include <memory>

#include "ZeveZaziApp/Views/Common/MailWebEngine.h"

class QWebEngineProfile;

namespace zevezazi {

class MailEnginePage final : public MailWebEnginePage {
public:
    MailEnginePage(QWidget* parent, Events events);
    ~MailEnginePage() override;
    MailEnginePage(const MailEnginePage&) = delete;
    MailEnginePage& operator=(const MailEnginePage&) = delete;

    // Registers the scheme the documents are served under; before the first profile exists.
    static void registerDocumentScheme();
    // Starts the engine ahead of the first mail page: makes the one profile of all mail pages
    // (the first profile starts the engine itself) and sets up what every page uses.
    static void startEngine();

    QWebEngineView* view() const override { return m_view; }
    QWidget* widget() const override;
    void load(const QByteArray& html, bool remoteImagesAllowed) override;
    QByteArray document() const override;
    void runScript(const QString& script, std::function<void(const QVariant&)> done) override;

private:
    class Page;
    class Interceptor;
    Events m_events;
    QWebEngineView* m_view = nullptr;
    Page* m_page = nullptr;
    std::unique_ptr<Interceptor> m_interceptor;
    QUrl m_documentURL;
};

} // namespace zevezazi
