#pragma once

#include "storage/SwapHistoryItem.h"

#include <QAbstractListModel>
#include <QCoro/QCoroTask>
#include <QDate>
#include <QList>
#include <QtQml/qqmlregistration.h>
#include <optional>

class FSManager;

// The finished swaps of the history store, one row per calendar day (local time), newest day
// first; each day holds its swaps in the order the store listed them. Reading the store happens
// on a worker thread; the rows change on the main thread only. Folders whose name is not a
// plain decimal number of seconds since 1970, or that the store cannot read (no result yet), are
// left out without a word.
class HistoryListModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool isLoaded READ isLoaded NOTIFY isLoadedChanged)
    Q_PROPERTY(int count READ count NOTIFY isLoadedChanged)

public:
    enum Role {
        DayRole = Qt::UserRole + 1, // the day's start, local time
        TitleRole,                  // the day's section title
        ItemsRole,                  // [{date, origin, result, isVideo}], in the day's order
    };
    Q_ENUM(Role)

    struct Day {
        QDate day;
        QList<SwapHistoryItem> items;
    };

    // Over the shared history store.
    explicit HistoryListModel(QObject* parent = nullptr);
    explicit HistoryListModel(const FSManager& files, QObject* parent = nullptr);

    // Reads the store again; the rows are replaced once it is read. A later call wins over an
    // earlier one still running.
    Q_INVOKABLE void load();
    bool isLoaded() const { return m_loaded; }
    int count() const { return int(m_days.size()); }
    const QList<Day>& days() const { return m_days; }

    // The time a history folder's name stands for: the whole name must be a decimal number of
    // seconds (fraction kept), nothing before or after it.
    static std::optional<QDateTime> folderDate(const QString& name);
    // Reads and groups the store; blocking, for a worker thread.
    static QList<Day> readHistory(const FSManager& files);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

signals:
    void isLoadedChanged();

private:
    QCoro::Task<void> runLoad(int generation);

    const FSManager* m_files;
    QList<Day> m_days;
    bool m_loaded = false;
    int m_generation = 0;
};
