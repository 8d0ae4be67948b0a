#pragma once

#include <QMainWindow>

namespace orvant {

// The one settings window. Closing it only hides it; it lives as long as the application.
class SettingsWindow final : public QMainWindow {
    Q_OBJECT

public:
    static constexpr QSize initialSize{840, 680};
    static constexpr QSize minimumContentSize{780, 640};

    explicit SettingsWindow(const QString& title);

protected:
    void closeEvent(QCloseEvent* event) override;
};

} // namespace orvant
