#pragma once

#include <QAbstractListModel>
#include <QList>
#include <QPointer>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

class SwapModel;

// The swap model's source faces as rows for the face row: one row per face, in the model's
// order, with whether it is the selected one. Follows the swap model: a changed list becomes the
// rows removed and inserted between what stayed the same at both ends (so the row can animate
// them), a changed selection a change of the two rows concerned.
class FaceListModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    Q_MOC_INCLUDE("workflow/SwapModel.h")
    Q_PROPERTY(SwapModel* swapModel READ swapModel WRITE setSwapModel NOTIFY swapModelChanged)
    Q_PROPERTY(int count READ count NOTIFY countChanged)

public:
    enum Role { ImageURLRole = Qt::UserRole + 1, IsSelectedRole };
    Q_ENUM(Role)

    explicit FaceListModel(QObject* parent = nullptr);

    SwapModel* swapModel() const { return m_swapModel; }
    void setSwapModel(SwapModel* model);
    int count() const { return int(m_faces.size()); }

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

signals:
    void swapModelChanged();
    void countChanged();

private:
    void syncFaces();
    void syncSelection();
    void announceSelected(const QUrl& face);

    QPointer<SwapModel> m_swapModel;
    QList<QUrl> m_faces;
    QUrl m_selected; // as last announced
};
