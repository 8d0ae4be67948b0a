/*
 * Makes single QML components of the settings window from short QML texts and checks their
 * behaviour without opening the window. The fixture supplies a real model, a QML engine with the
 * window's module added, and a recorder that receives http and https links. Tests emit a control's
 * clicked signal and then read item properties, the clipboard, the model's toast or the recorded
 * links. They count on the program's message handler to turn QML warnings into test failures.
 */
#include "server-app/model/testing/ModelFixture.h"
#include "server-app/shell/SymbolPainter.h"
#include "server-app/shell/WindowContext.h"
#include "server-app/shell/WindowModule.h"

#include <QClipboard>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QRegularExpression>
#include <QSet>
#include <QUrl>
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>
#include <memory>

namespace orvant {
namespace {

// Receives the links the window opens, in place of the default browser.
class LinkRecorder : public QObject {
    Q_OBJECT

public:
    QList<QUrl> opened;

public slots:
    // QDesktopServices calls this by its name through the meta-object system, so it has to stay a
    // slot that takes one QUrl.
    void open(const QUrl& url) { opened << url; }
};

class WindowComponentsTest : public ModelFixture {
protected:
    void SetUp() override {
        makeModel();
        // Must precede the first component, whose types are looked up in this module.
        windowModule::addTo(engine);
        for (const char* scheme : {"https", "http"}) {
            QDesktopServices::setUrlHandler(QString::fromLatin1(scheme), &links, "open");
        }
    }
    // URL handlers belong to the whole process, while links dies with the fixture. Left in place
    // they would point to a destroyed object.
    void TearDown() override {
        for (const char* scheme : {"https", "http"}) {
            QDesktopServices::unsetUrlHandler(QString::fromLatin1(scheme));
        }
    }

    // One component of the window, made from QML text that uses it, with its required properties.
    std::unique_ptr<QQuickItem> make(const QByteArray& qml, const QVariantMap& required = {}) {
        QQmlComponent component(&engine);
        // The text is given an address inside the module's folder, so it finds the neighbouring
        // components as a real file there would. No file of that name has to exist.
        component.setData("import QtQuick\n" + qml, windowModule::file(QStringLiteral("Test.qml")));
        // Required properties must be passed at creation, since an object that lacks one is not
        // made.
        std::unique_ptr<QQuickItem> item(qobject_cast<QQuickItem*>(component.createWithInitialProperties(required)));
        // EXPECT rather than ASSERT, which cannot be used in a function that returns a value.
        // After a failure the caller gets null.
        EXPECT_NE(item, nullptr) << component.errorString().toStdString();
        return item;
    }

    // Emits the signal without a pointer event, so the item needs neither a window nor a size.
    static void click(QObject* button) { QMetaObject::invokeMethod(button, "clicked"); }
    // The module's files in the resources.
    static QDir folder() { return QDir(QLatin1Char(':') + windowModule::file({}).path()); }

    // The engine is declared last and so destroyed first, while the context and recorder still
    // exist.
    WindowContext context{AppEditionConfig::global()};
    LinkRecorder links;
    QQmlEngine engine;
};

// Every QML file of the window compiles and can be made on its own, so that a broken one fails here and
// not only when a page first shows it.
TEST_F(WindowComponentsTest, EveryFileOfTheWindowLoads) {
    const auto files = folder().entryList({QStringLiteral("*.qml")});
    // An empty listing would let the loop pass without checking a file, so one known name must be
    // in it.
    EXPECT_TRUE(files.contains(QStringLiteral("ModernCard.qml")));
    for (const auto& file : files) {
        // This compiles the file without making an object, so required properties need no values
        // here.
        QQmlComponent component(&engine, windowModule::file(file));
        EXPECT_FALSE(component.isError())
            << file.toStdString() << ": " << component.errorString().toStdString();
    }
}

// Every symbol a file of the window names has a drawing of its own (not the stand-in dot) that paints.
TEST_F(WindowComponentsTest, EverySymbolTheWindowNamesIsDrawn) {
    // Takes the rest of the line after the property name, so a conditional gives both of its
    // names: icon: on ? "globe" : "lock.fill" yields globe and lock.fill. A property such as
    // iconColor does not start a match, because a colon must follow the name.
    const QRegularExpression named(QStringLiteral("\\b(?:symbol|icon|name)\\s*:[^\\n]*"));
    // Accepts lower-case letters, digits and single dots between parts, which leaves out strings
    // with capitals or spaces, such as titles.
    const QRegularExpression quoted(QStringLiteral("\"([a-z0-9]+(?:\\.[a-z0-9]+)*)\""));
    QSet<QString> symbols;
    for (const auto& file : folder().entryList({QStringLiteral("*.qml")})) {
        QFile source(folder().filePath(file));
        ASSERT_TRUE(source.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(source.readAll());
        for (const auto& line : named.globalMatch(text)) {
            for (const auto& name : quoted.globalMatch(line.captured())) {
                symbols << name.captured(1);
            }
        }
    }
    // Guards against patterns that no longer find anything, which would leave the loop below
    // empty.
    EXPECT_TRUE(symbols.contains(QStringLiteral("globe")));
    for (const auto& symbol : symbols) {
        EXPECT_TRUE(SymbolPainter::knows(symbol)) << symbol.toStdString();
        QImage image(48, 48, QImage::Format_ARGB32_Premultiplied);
        // Starting fully transparent means that a pixel with any alpha was painted by the symbol.
        image.fill(Qt::transparent);
        QPainter painter(&image);
        SymbolPainter::draw(painter, symbol, 48, Qt::black, Qt::black);
        painter.end();
        int painted = 0;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                painted += qAlpha(image.pixel(x, y)) > 0 ? 1 : 0;
            }
        }
        // More than 40 of the 2304 pixels must be touched, so a few stray ones do not count as a
        // drawing.
        EXPECT_GT(painted, 40) << symbol.toStdString();
    }
}

// A warning of the QML engine fails the test that causes it: an unresolved name or property shows nowhere
// else, and the window goes on without what it would have shown.
TEST_F(WindowComponentsTest, AQmlWarningFailsTheTest) {
    // The first text uses a name that exists nowhere; the second reads a property its object
    // lacks, which gives undefined.
    for (const auto& [qml, warning] : {
             std::pair{"Text { text: applicationModel.currentLanguage }",
                       "ReferenceError: applicationModel is not defined"},
             std::pair{"Text { property QtObject owner: QtObject {}; text: owner.currentLanguage }",
                       "Unable to assign [undefined] to QString"},
         }) {
        // Passes if exactly one non-fatal failure containing the text occurs. The item itself must
        // therefore still be made, or the check in make() would add a second.
        EXPECT_NONFATAL_FAILURE(make(qml), warning);
    }
}

TEST_F(WindowComponentsTest, CardHeaderShowsASubtitleLineOnlyWhenOneIsGiven) {
    struct Case {
        QByteArray subtitle;
        bool shown;
    };
    // What counts is whether a subtitle was set, not whether it has text: the empty string in the
    // second case still shows the line.
    for (const auto& [subtitle, shown] :
         {Case{"", false}, Case{"subtitle: \"\"", true}, Case{"subtitle: \"Session password\"", true}}) {
        auto header =
            make("CardHeader { icon: \"globe\"; iconColor: \"blue\"; title: \"Web\"; " + subtitle + " }");
        // The line exists in all three cases and is merely hidden in the first, so the lookup
        // finds it there too.
        auto* line = header->findChild<QQuickItem*>(QStringLiteral("cardSubtitle"));
        EXPECT_EQ(line->isVisible(), shown) << subtitle.toStdString();
    }
}

// A toggle reports the wanted value and keeps showing its owner's until the owner changes it.
TEST_F(WindowComponentsTest, TogglesReportFlipsAndShowTheirOwnersValue) {
    for (const char* type : {"ToggleSwitch", "ToggleRow"}) {
        // Nothing here answers the flips by changing "on", so both clicks ask for false. A toggle
        // that changed its own state would report false and then true.
        auto toggle =
            make(QByteArray(type) +
                 " { property var wanted: []; on: true; onFlipped: (w) => wanted = wanted.concat([w]) }");
        click(toggle.get());
        click(toggle.get());
        EXPECT_TRUE(toggle->property("on").toBool()) << type;
        EXPECT_EQ(toggle->property("wanted").toList(), (QVariantList{false, false})) << type;
    }
}

TEST_F(WindowComponentsTest, LinkRowCopiesWithAToastByLanguageAndOpensOnlyWellFormedLinks) {
    struct Case {
        QString language, url, toast;
        bool opens;
    };
    // Copying works for any text, but the empty link and the one with a space in its host must not
    // open. German gets the English toast; Russian has its own.
    for (const auto& [language, url, toast, opens] : {
             Case{"en", "https://192.168.1.20:49393/", "HTTPS link copied!", true},
             Case{"de", "https://[fd00::5]:49393/", "HTTPS link copied!", true},
             Case{"ru", "https://192.168.1.20:49393/", "Ссылка HTTPS скопирована!", true},
             Case{"en", "", "HTTPS link copied!", false},
             Case{"en", "https://exa mple.com/", "HTTPS link copied!", false},
         }) {
        model->setCurrentLanguage(language);
        // Clears the previous case's toast, which can be the same text and would hide a copy that
        // shows none.
        model->showToast(QString());
        links.opened.clear();
        // Known contents prove that the click wrote to the clipboard, even in the case where the
        // copied link is empty.
        QGuiApplication::clipboard()->setText(QStringLiteral("before"));
        auto row = make("LinkRow { protocolLabel: \"HTTPS\"; protocolColor: \"blue\"; url: \"" +
                            url.toUtf8() + "\" }",
                        {{QStringLiteral("model"), QVariant::fromValue<QObject*>(model.get())},
                         {QStringLiteral("shell"), QVariant::fromValue(&context)}});

        click(row->findChild<QObject*>(QStringLiteral("linkCopy")));
        EXPECT_EQ(QGuiApplication::clipboard()->text(), url);
        EXPECT_EQ(model->toastMessage(), toast) << language.toStdString();

        click(row->findChild<QObject*>(QStringLiteral("linkOpen")));
        EXPECT_EQ(links.opened, opens ? QList<QUrl>{QUrl(url)} : QList<QUrl>{}) << url.toStdString();
    }
}

TEST_F(WindowComponentsTest, ContextTextsFollowTheLanguageCode) {
    EXPECT_EQ(context.text(QStringLiteral("barNetwork"), QStringLiteral("ru")), QStringLiteral("Сеть"));
    // Chinese reads the English text for this key, while Russian has its own.
    EXPECT_EQ(context.text(QStringLiteral("barNetwork"), QStringLiteral("zh")), QStringLiteral("Network"));
    EXPECT_EQ(context.text(QStringLiteral("copyLink"), QStringLiteral("fr")), QStringLiteral("Copier"));
    // An unknown code reads English; an unknown key shows as itself.
    EXPECT_EQ(context.text(QStringLiteral("copyLink"), QStringLiteral("xx")), QStringLiteral("Copy"));
    EXPECT_EQ(context.text(QStringLiteral("noSuchText"), QStringLiteral("en")), QStringLiteral("noSuchText"));
    // The number is placed inside the German text, and the word stays "Client" for two.
    EXPECT_EQ(context.liveClients(QStringLiteral("de"), 2), QStringLiteral("Live: 2 Client"));
}

} // namespace
} // namespace orvant

#include "WindowComponentsTests.moc"
