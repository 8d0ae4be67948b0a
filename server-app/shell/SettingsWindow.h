#pragma once

#include "edition/AppEditionConfig.h"

#include <QMainWindow>

class QQuickWidget;

namespace orvant {

class RemoteAccessModel;

// The one settings window. Closing it only hides it; it lives as long as the application.
class SettingsWindow final : public QMainWindow {
    Q_OBJECT

public:
    static constexpr QSize initialSize{840, 680};
    static constexpr QSize minimumContentSize{780, 640};

    // Hosts the window root over `model` and `remoteAccess` (the remote-ID page's view of the password
    // manager), which must outlive the window; `edition` decides the footer (language menu or support
    // button) and the languages offered.
    SettingsWindow(const QString& title, QObject& model, const AppEditionConfig& edition,
                   RemoteAccessModel& remoteAccess);

    // The root, to drive and read the window as the user sees it.
    QQuickWidget& content() const { return *content_; }

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    QQuickWidget* content_;
};

} // namespace orvant
