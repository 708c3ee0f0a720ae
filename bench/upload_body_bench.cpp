// Time to build the multipart body of a 30 MiB upload beside the time to read the same file.
// Building should cost about one read and one copy: at most 1.2 times the read.
#include "Stats.h"
#include "service/FormData.h"
#include "service/HTTPRequest.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <vector>

using pellora::bench::median;

namespace {

constexpr qint64 fileSize = 30 * 1024 * 1024;
constexpr int rounds = 15;

} // namespace

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("clip.mp4"));
    {
        QByteArray bytes(fileSize, Qt::Uninitialized);
        QRandomGenerator generator(42);
        generator.fillRange(reinterpret_cast<quint32*>(bytes.data()), bytes.size() / 4);
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
            return 1;
        }
    }
    const QUrl url = QUrl::fromLocalFile(path);

    std::vector<double> readMs;
    std::vector<double> buildMs;
    qint64 bodySize = 0;
    // Alternated, so that both see the same page cache and machine load.
    for (int round = 0; round <= rounds; ++round) {
        QElapsedTimer timer;
        timer.start();
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return 1;
        const QByteArray content = file.readAll();
        const double read = timer.nsecsElapsed() / 1e6;
        if (content.size() != fileSize)
            return 1;

        timer.restart();
        FormData form;
        if (!form.addFile(url, fileSize))
            return 1;
        HTTPRequest request(Endpoint::Kind::UploadTargetVideo, HTTPMethod::Post);
        request.setBody(form);
        const double build = timer.nsecsElapsed() / 1e6;
        bodySize = request.body->size();

        if (round > 0) { // the first round warms the cache
            readMs.push_back(read);
            buildMs.push_back(build);
        }
    }

    const double read = median(readMs);
    const double build = median(buildMs);
    std::printf("upload body of a 30 MiB file (%lld body bytes), median of %d rounds\n",
                static_cast<long long>(bodySize), rounds);
    std::printf("  read file:   %8.2f ms\n", read);
    std::printf("  build body:  %8.2f ms\n", build);
    std::printf("  ratio:       %8.2f (target <= 1.20)\n", build / read);
    return 0;
}
