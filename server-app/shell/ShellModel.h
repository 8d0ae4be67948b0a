#pragma once

#include <QObject>
#include <QString>
#include <QVariant>

namespace orvant {

// The application model as the window's menus and the tray item see it: its published properties and
// invokable operations, reached by name through Qt's meta-object system, as the settings window's QML
// reaches them. The shell thus needs nothing of the model's C++ interface.
class ShellModel {
public:
    explicit ShellModel(QObject& model) : model_(model) {}

    QObject& object() const { return model_; }

    bool flag(const char* property) const { return model_.property(property).toBool(); }
    int integer(const char* property) const { return model_.property(property).toInt(); }
    double number(const char* property) const { return model_.property(property).toDouble(); }
    QString text(const char* property) const { return model_.property(property).toString(); }
    QVariant value(const char* property) const { return model_.property(property); }
    void write(const char* property, const QVariant& value) const;

    // Runs the model's operation of that name; a missing one is logged as a programming error.
    void call(const char* operation) const;
    void call(const char* operation, bool argument) const;
    void call(const char* operation, int argument) const;
    void call(const char* operation, const QString& argument) const;

    // Toasts and the interface texts that come in two languages are Russian only for a Russian interface.
    bool russianInterface() const { return text("currentLanguage") == QStringLiteral("ru"); }
    // The address the web client is opened and copied at: the HTTPS one when there is one.
    QString webClientAddress() const;
    void toast(const QString& message) const { call("showToast", message); }

    // Opens a well-formed absolute link with the system's handler (the default browser for web links);
    // anything else does nothing. True when it was handed on.
    static bool openLink(const QString& link);

    // The commands the window's menus and the tray menu share.
    // Stops a running server, starts a stopped one.
    void toggleServer() const;
    // Opens the web client address in the default browser; an empty or malformed one does nothing.
    void openWebClient() const;
    // Puts the web client address on the clipboard and confirms with a toast; an empty one does nothing.
    void copyWebClientAddress() const;

private:
    QObject& model_;
};

} // namespace orvant
