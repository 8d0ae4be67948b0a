/*
 * Copies a password to the clipboard and reads back both its text and the hint that marks it as
 * secret.
 */
#include "server-app/model/SecretClipboard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

#include <gtest/gtest.h>

namespace orvant {
namespace {

TEST(SecretClipboardTest, ACopiedPasswordIsPlainTextMarkedSecret) {
    // Qt chooses its platform when the application is constructed, so this has to be set before;
    // offscreen needs no display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    int argc = 1;
    char name[] = "clipboard-test";
    char* argv[] = {name, nullptr};
    QGuiApplication application(argc, argv);

    copySecretToClipboard("s3cret-Pass!");
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(data->text().toStdString(), "s3cret-Pass!");
    EXPECT_EQ(data->data(QString::fromLatin1(secretHintMimeType)).toStdString(), "secret");
}

} // namespace
} // namespace orvant
