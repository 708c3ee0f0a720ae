/*
 * Exposes free helpers to QML through an engine-made singleton. Each invokable forwards to the
 * global function of the same name, turning an absent result into an empty string or rectangle.
 */
#include "screens/ViewSupport.h"

#include "screens/GallerySaver.h"

#include "screens/PlayerFrame.h"
#include "service/MediaKind.h"
#include "theme/Helpers.h"

#include <QQmlEngine>

ViewSupport::ViewSupport(QObject* parent)
    : QObject(parent) {}

ViewSupport* ViewSupport::create(QQmlEngine*, QJSEngine*) {
    return new ViewSupport; // owned by the engine
}

QString ViewSupport::fullVersion() const {
    return ::fullVersion().value_or(QString());
}

bool ViewSupport::isImage(const QUrl& url) const {
    return ::isImage(url);
}

bool ViewSupport::isVideo(const QUrl& url) const {
    return ::isVideo(url);
}

QUrl ViewSupport::resourceVideoURL(const QString& name) const {
    return ::resourceVideoURL(name);
}

QRectF ViewSupport::centerModeFrame(QSizeF naturalSize, QSizeF bounds) const {
    // A null QRectF has zero size and zero position, which QML can test in place of an absent
    // value.
    return ::centerModeFrame(naturalSize, bounds).value_or(QRectF());
}

void ViewSupport::reportDesktopRefused(const QUrl& file) const {
    GallerySaver::reportDesktopRefused(file.toLocalFile());
}
