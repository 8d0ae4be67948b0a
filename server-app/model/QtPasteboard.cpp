/*
 * Adapts the Qt clipboard to the core's Pasteboard interface. Reads look at the MIME data offered
 * at that moment, and a write puts all representations of an item into one QMimeData, so they
 * replace the old content together. A counter stands for the clipboard's state: dataChanged moves
 * it for foreign changes and write() moves it itself. The image conversions leave the clipboard
 * alone and go through QImage.
 */
#include "server-app/model/QtPasteboard.h"

#include "server-app/model/SecretClipboard.h"

#include <QBuffer>
#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>
#include <QUrl>

namespace orvant {

namespace {

constexpr const char* pngType = "image/png";
constexpr const char* tiffType = "image/tiff";

QByteArray toQt(ByteView bytes) {
    return QByteArray(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size()));
}

Bytes fromQt(const QByteArray& bytes) {
    const auto* begin = reinterpret_cast<const std::uint8_t*>(bytes.constData());
    return Bytes(begin, begin + bytes.size());
}

// `image` in any format Qt's image plugins read, written as `format`.
std::optional<Bytes> converted(ByteView image, const char* format) {
    // Gives nullopt when the bytes do not decode or Qt has no plugin that writes the format.
    QImage decoded;
    if (!decoded.loadFromData(toQt(image)))
        return std::nullopt;
    QByteArray encoded;
    QBuffer buffer(&encoded);
    buffer.open(QIODevice::WriteOnly);
    if (!decoded.save(&buffer, format))
        return std::nullopt;
    return fromQt(encoded);
}

} // namespace

QtPasteboard::QtPasteboard()
    : clipboard_(QGuiApplication::clipboard()) {
    // The connection has no context object that would end it, and the clipboard outlives this
    // object, so the destructor must disconnect or the lambda would call a dead object.
    dataChanged_ = QObject::connect(clipboard_, &QClipboard::dataChanged, [this] { contentChanged(); });
}

QtPasteboard::~QtPasteboard() {
    QObject::disconnect(dataChanged_);
}

void QtPasteboard::contentChanged() {
    if (!isWriting_)
        ++changeCount_;
}

// A format that is offered with no bytes gives an empty array, not nullopt: only a missing format
// counts as absent.
std::optional<QByteArray> QtPasteboard::offered(const char* mimeType) const {
    const QMimeData* content = clipboard_->mimeData(QClipboard::Clipboard);
    if (content == nullptr || !content->hasFormat(mimeType))
        return std::nullopt;
    return content->data(mimeType);
}

std::optional<Bytes> QtPasteboard::offeredBytes(const char* mimeType) const {
    const std::optional<QByteArray> data = offered(mimeType);
    if (!data)
        return std::nullopt;
    return fromQt(*data);
}

std::optional<std::string> QtPasteboard::plainText() {
    const QMimeData* content = clipboard_->mimeData(QClipboard::Clipboard);
    if (content == nullptr || !content->hasText())
        return std::nullopt;
    return content->text().toStdString();
}

std::optional<Bytes> QtPasteboard::png() {
    return offeredBytes(pngType);
}

std::optional<Bytes> QtPasteboard::tiff() {
    return offeredBytes(tiffType);
}

// White space around the mark is ignored, so a value that ends in a line break still counts.
bool QtPasteboard::isConcealed() {
    const std::optional<QByteArray> mark = offered(secretHintMimeType);
    return mark && mark->trimmed() == secretHintValue;
}

// Returns the count that stands for this write. With the count at 5 it returns 6, even when Qt
// reports the change during setMimeData; the next foreign copy makes it 7. An item without any
// representation still replaces the old content.
std::int64_t QtPasteboard::write(const PasteboardItem& item) {
    // The clipboard owns and deletes the data.
    auto* content = new QMimeData;
    if (item.plainText)
        content->setText(QString::fromStdString(*item.plainText));
    if (item.png)
        content->setData(pngType, toQt(*item.png));
    if (item.tiff)
        content->setData(tiffType, toQt(*item.tiff));
    if (item.fileURL)
        content->setUrls({QUrl(QString::fromStdString(*item.fileURL))});
    if (item.concealed)
        content->setData(secretHintMimeType, secretHintValue);
    isWriting_ = true;
    clipboard_->setMimeData(content, QClipboard::Clipboard);
    isWriting_ = false;
    return ++changeCount_;
}

std::optional<Bytes> QtPasteboard::pngRepresentation(ByteView image) {
    return converted(image, "PNG");
}

std::optional<Bytes> QtPasteboard::tiffRepresentation(ByteView image) {
    return converted(image, "TIFF");
}

} // namespace orvant
