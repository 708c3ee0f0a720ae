/*
 * Presents the swap history to QML as one row per local calendar day. load bumps a generation
 * counter and starts runLoad. runLoad runs readHistory on a thread-pool thread and, after the
 * await, resets the model with the new days, unless the model is gone or a newer load began.
 * readHistory turns each folder name into a time with folderDate and reads the folder through the
 * store. It then groups the swaps by local day and orders the days newest first.
 */
#include "screens/history/HistoryListModel.h"

#include "service/MediaKind.h"
#include "storage/FSManager.h"
#include "theme/Helpers.h"

#include <QCoro/QCoroFuture>
#include <QPointer>
#include <QRegularExpression>
#include <QtConcurrent/QtConcurrentRun>
#include <algorithm>
#include <cmath>

HistoryListModel::HistoryListModel(QObject* parent)
    : HistoryListModel(FSManager::shared(), parent) {}

HistoryListModel::HistoryListModel(const FSManager& files, QObject* parent)
    : QAbstractListModel(parent)
    , m_files(&files) {}

std::optional<QDateTime> HistoryListModel::folderDate(const QString& name) {
    // Decimal only: no white space, no hexadecimal, no "nan" or "inf".
    static const QRegularExpression decimal(
        QStringLiteral(R"(\A[+-]?(?:\d+(?:\.\d*)?|\.\d+)(?:[eE][+-]?\d+)?\z)"));
    if (!decimal.match(name).hasMatch())
        return std::nullopt;
    bool ok = false;
    const double seconds = name.toDouble(&ok);
    // Beyond a few hundred thousand years no calendar day makes sense.
    constexpr double limit = 1e13;
    if (!ok || !std::isfinite(seconds) || std::abs(seconds) > limit)
        return std::nullopt;
    // Milliseconds are rounded to the nearest one, e.g. "12.3456" gives 12346 ms.
    return QDateTime::fromMSecsSinceEpoch(std::llround(seconds * 1000.0), Qt::UTC);
}

QList<HistoryListModel::Day> HistoryListModel::readHistory(const FSManager& files) {
    QList<Day> days;
    for (const QUrl& folder : files.historyFolders()) {
        const QString name = folder.fileName();
        const auto date = folderDate(name);
        if (!date)
            continue;
        const auto contents = files.historyItem(name);
        if (!contents)
            continue;
        // Grouping uses the local date, so two swaps a few hours apart can fall on one row or two
        // depending on the time zone.
        const QDate day = date->toLocalTime().date();
        auto found = std::find_if(days.begin(), days.end(),
                                  [&](const Day& known) { return known.day == day; });
        if (found == days.end())
            found = days.insert(days.end(), Day{day, {}});
        // Items are only appended, so within a day they keep the order in which historyFolders
        // listed them.
        found->items.append({*date, contents->first, contents->second});
    }
    std::stable_sort(days.begin(), days.end(),
                     [](const Day& a, const Day& b) { return a.day > b.day; });
    return days;
}

void HistoryListModel::load() {
    runLoad(++m_generation);
}

QCoro::Task<void> HistoryListModel::runLoad(int generation) {
    const QPointer<HistoryListModel> self(this);
    // The worker lambda copies the store pointer rather than using this, so it never touches the
    // model; the store must outlive the read.
    const FSManager* files = m_files;
    auto reading = QtConcurrent::run([files] { return readHistory(*files); });
    QList<Day> days = co_await reading;
    // If load runs twice, the first read finishes with generation 1 while m_generation is 2, so
    // its days are dropped.
    if (!self || generation != m_generation)
        co_return;
    beginResetModel();
    m_days = std::move(days);
    endResetModel();
    // isLoaded becomes true after the first accepted read and stays true; the same signal also
    // refreshes count.
    m_loaded = true;
    emit isLoadedChanged();
}

int HistoryListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(m_days.size());
}

QVariant HistoryListModel::data(const QModelIndex& index, int role) const {
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const Day& day = m_days[index.row()];
    switch (role) {
    case DayRole:
        return day.day.startOfDay();
    case TitleRole:
        return dayLabel(day.day.startOfDay());
    case ItemsRole: {
        QVariantList items;
        items.reserve(day.items.size());
        for (const SwapHistoryItem& item : day.items)
            items.append(QVariantMap{{QStringLiteral("date"), item.date},
                                     {QStringLiteral("origin"), item.origin},
                                     {QStringLiteral("result"), item.result},
                                     {QStringLiteral("isVideo"), !isImage(item.result)}});
        return items;
    }
    default:
        return {};
    }
}

QHash<int, QByteArray> HistoryListModel::roleNames() const {
    return {{DayRole, "day"}, {TitleRole, "title"}, {ItemsRole, "items"}};
}
