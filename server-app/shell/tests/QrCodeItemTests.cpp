/*
 * Renders the QrCode item in a real window and checks the grabbed pixels, mainly by decoding them
 * again with an external reader. Each render replaces the fixture's item, so the image and the
 * item's properties belong to the latest call. One test covers a real connect link at several
 * sizes, the other the limits of the text length.
 */
#include "server-app/shell/QrCodeItem.h"
#include "server-app/shell/WindowModule.h"
#include "server-app/shell/tests/QrDecoding.h"

#include "edition/AppEditionConfig.h"
#include "rendezvous/PublicWebLinks.h"
#include "rendezvous/SessionGrantManager.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>

#include <gtest/gtest.h>

#include <memory>
#include <set>

namespace orvant {
namespace {

// The item as a page shows it: made from QML, in a window of its own, grabbed as the screen gets it.
class QrCodeItemTest : public ::testing::Test {
protected:
    void SetUp() override { windowModule::addTo(engine); }

    QImage render(const QString& text, int side) {
        QQmlComponent component(&engine);
        component.setData("import Orvant.Shell 1.0\nQrCode {}", QUrl());
        item.reset(qobject_cast<QQuickItem*>(component.create()));
        // A fatal assertion cannot be used here, since it needs a function that returns void.
        EXPECT_NE(item, nullptr) << component.errorString().toStdString();
        item->setProperty("text", text);
        item->setSize(QSizeF(side, side));
        window.resize(side, side);
        item->setParentItem(window.contentItem());
        window.show();
        return window.grabWindow();
    }

    // Members are destroyed in reverse order, so the item goes first, then its window and last the
    // engine.
    QQmlEngine engine;
    QQuickWindow window;
    std::unique_ptr<QQuickItem> item;
};

TEST_F(QrCodeItemTest, TheOneClickLinkDecodesToExactlyItselfAtEverySize) {
    SessionGrantManager grants;
    const auto& edition = AppEditionConfig::global();
    const auto link = QString::fromStdString(
        PublicWebLinks::webGrantConnectURL(edition, "294414422", SessionGrantManager::defaultTTL, grants).string());
    ASSERT_TRUE(link.contains(QStringLiteral("/c/"))) << link.toStdString();

    for (int side : {130, 200, 333}) {
        const QImage image = render(link, side).convertToFormat(QImage::Format_RGB32);
        EXPECT_EQ(decodeQrCode(image), link) << side;
        // Hard edges: only black and white, no pixel blended by scaling.
        std::set<QRgb> colours;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                // The mask drops the unused top byte, leaving plain RGB to compare.
                colours.insert(image.pixel(x, y) & 0xFFFFFF);
            }
        }
        // Equality asks for both colours, so a blank image fails as well.
        EXPECT_EQ(colours, (std::set<QRgb>{0x000000, 0xFFFFFF})) << side;
    }
}

TEST_F(QrCodeItemTest, ModulesCarryTheQuietZoneAndNothingIsDrawnWithoutAText) {
    struct Case {
        QString text;
        int modules;
    };
    // Level M: 14 bytes fit version 1 (21 modules), 15 need version 2 (25); 4 quiet modules on each side.
    for (const auto& [text, modules] : {Case{QString(), 0}, Case{QString(14, QLatin1Char('a')), 21 + 8},
                                        Case{QString(15, QLatin1Char('a')), 25 + 8},
                                        Case{QString(5000, QLatin1Char('a')), 0}}) {
        const QImage image = render(text, 130).convertToFormat(QImage::Format_RGB32);
        EXPECT_EQ(item->property("moduleCount").toInt(), modules) << text.size();
        // 5000 bytes exceed the 2331 that the largest QR code holds at level M, so this text ends
        // like the empty one: no modules and a white centre.
        if (modules == 0) {
            EXPECT_EQ(image.pixel(65, 65) & 0xFFFFFF, 0xFFFFFFu) << text.size();
        } else {
            EXPECT_EQ(decodeQrCode(image), text) << text.size();
        }
    }
}

} // namespace
} // namespace orvant
