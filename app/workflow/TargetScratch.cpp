/*
 * Deletes the documents directory's "target" folder recursively, and returns early when no
 * documents directory is known.
 */
#include "workflow/TargetScratch.h"

#include "storage/FSManager.h"

#include <QDir>

void removeTargetScratch(const FSManager& files) {
    const auto documents = files.documentsDirectory();
    if (!documents)
        return;
    QDir target(QDir(documents->toLocalFile()).filePath(QStringLiteral("target")));
    if (target.exists())
        target.removeRecursively();
}
