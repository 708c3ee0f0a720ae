/*
 * Mirrors the swap model's source faces as list rows and tracks which row is selected.
 * setSwapModel wires the swap model's list and selection signals to syncFaces and syncSelection.
 * syncFaces keeps the rows that match at both ends and reports only the middle as removed and
 * inserted rows, then re-checks the selection. A selection change goes out as dataChanged on
 * IsSelectedRole for the rows holding the old and the new URL.
 */
#include "screens/home/FaceListModel.h"

#include "workflow/SwapModel.h"

FaceListModel::FaceListModel(QObject* parent)
    : QAbstractListModel(parent) {}

void FaceListModel::setSwapModel(SwapModel* model) {
    if (m_swapModel == model)
        return;
    // Drops every connection from the old model to this object, including the destroyed handler
    // below, so a detached model can no longer reach these rows.
    if (m_swapModel)
        m_swapModel->disconnect(this);
    m_swapModel = model;
    if (model) {
        connect(model, &SwapModel::sourceFacesChanged, this, &FaceListModel::syncFaces);
        connect(model, &SwapModel::selectedSourceFaceChanged, this, &FaceListModel::syncSelection);
        // When the swap model is deleted, the pointer is cleared and syncFaces runs on an empty
        // list, which removes every row and clears the selection.
        connect(model, &QObject::destroyed, this, [this] {
            m_swapModel = nullptr;
            syncFaces();
        });
    }
    syncFaces();
    emit swapModelChanged();
}

void FaceListModel::syncFaces() {
    const QList<QUrl> faces = m_swapModel ? m_swapModel->sourceFaces() : QList<QUrl>();
    const qsizetype before = m_faces.size();
    qsizetype head = 0;
    // Example: old [a,b,c,d], new [a,x,d] gives head 1 and tail 1, so rows 1..2 are removed and
    // one row is inserted at 1. The tail loop is bounded by size minus head, so the prefix and
    // suffix never overlap.
    while (head < m_faces.size() && head < faces.size() && m_faces[head] == faces[head])
        ++head;
    qsizetype tail = 0;
    while (tail < m_faces.size() - head && tail < faces.size() - head &&
           m_faces[m_faces.size() - 1 - tail] == faces[faces.size() - 1 - tail])
        ++tail;
    if (const qsizetype removed = m_faces.size() - head - tail; removed > 0) {
        beginRemoveRows({}, int(head), int(head + removed - 1));
        m_faces.remove(head, removed);
        endRemoveRows();
    }
    if (const qsizetype inserted = faces.size() - head - tail; inserted > 0) {
        beginInsertRows({}, int(head), int(head + inserted - 1));
        // Rows are inserted as empty URLs and then overwritten, so that all of them are in place
        // before endInsertRows.
        m_faces.insert(head, inserted, QUrl());
        std::copy(faces.begin() + head, faces.begin() + head + inserted, m_faces.begin() + head);
        endInsertRows();
    }
    // A same-length replacement emits remove and insert signals but no countChanged.
    if (m_faces.size() != before)
        emit countChanged();
    // The swap model announces the list before it selects from it.
    syncSelection();
}

void FaceListModel::syncSelection() {
    const QUrl selected = m_swapModel ? m_swapModel->selectedSourceFaceURL() : QUrl();
    if (selected == m_selected)
        return;
    // Both the old and the new selection are announced; announceSelected ignores an empty URL, so
    // a first selection or a cleared one touches only one row.
    const QUrl previous = std::exchange(m_selected, selected);
    announceSelected(previous);
    announceSelected(selected);
}

void FaceListModel::announceSelected(const QUrl& face) {
    if (face.isEmpty())
        return;
    // Every row with this URL is announced, so duplicate faces all update.
    for (qsizetype row = 0; row < m_faces.size(); ++row) {
        if (m_faces[row] == face) {
            const QModelIndex changed = index(int(row));
            emit dataChanged(changed, changed, {IsSelectedRole});
        }
    }
}

int FaceListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(m_faces.size());
}

QVariant FaceListModel::data(const QModelIndex& index, int role) const {
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const QUrl& face = m_faces[index.row()];
    switch (role) {
    case ImageURLRole:
        return face;
    case IsSelectedRole:
        return !m_selected.isEmpty() && face == m_selected;
    default:
        return {};
    }
}

QHash<int, QByteArray> FaceListModel::roleNames() const {
    return {{ImageURLRole, "imageURL"}, {IsSelectedRole, "isSelected"}};
}
