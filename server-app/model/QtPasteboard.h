#pragma once

#include "server-core/clipboard/Pasteboard.h"

#include <QByteArray>
#include <QMetaObject>

class QClipboard;
class QMimeData;

namespace orvant {

// The desktop's clipboard through Qt, for the core's servers. Made and used on the GUI thread of the
// running QGuiApplication (the application's main queue). The change count starts at 1 and moves once per
// write of ours and once per QClipboard::dataChanged for anyone else's. Concealed content carries the
// secret mark of SecretClipboard.h.
class QtPasteboard final : public Pasteboard {
public:
    QtPasteboard();
    ~QtPasteboard() override;
    QtPasteboard(const QtPasteboard&) = delete;
    QtPasteboard& operator=(const QtPasteboard&) = delete;

    std::int64_t changeCount() override { return changeCount_; }
    std::optional<std::string> plainText() override;
    std::optional<Bytes> png() override;
    std::optional<Bytes> tiff() override;
    bool isConcealed() override;

    std::int64_t write(const PasteboardItem& item) override;

    std::optional<Bytes> pngRepresentation(ByteView image) override;
    std::optional<Bytes> tiffRepresentation(ByteView image) override;

private:
    void contentChanged();
    // The content under `mimeType`, when it is offered under it.
    std::optional<QByteArray> offered(const char* mimeType) const;
    std::optional<Bytes> offeredBytes(const char* mimeType) const;

    QClipboard* clipboard_;
    QMetaObject::Connection dataChanged_;
    std::int64_t changeCount_ = 1;
    // Set while our own write is under way: Qt may report it as a change, and it counts once.
    bool isWriting_ = false;
};

} // namespace orvant
