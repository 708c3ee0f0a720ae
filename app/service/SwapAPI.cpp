/*
 * Implements the face-swap operations over the injected network, keychain and file stores. Each
 * operation builds an HTTPRequest and sends it through NetworkManager::sendInBackground with the
 * payload type to decode. A NetworkError is mapped to an AppError, and face lists are filtered to
 * addresses on the service's own host. The token comes from the keychain first and from the
 * service only when none is stored. getResult downloads a finished task's output, checks its
 * content and saves it.
 */
#include "service/SwapAPI.h"

#include "service/FormData.h"
#include "service/HTTPRequest.h"
#include "service/KeychainStorageManager.h"
#include "service/MediaKind.h"
#include "service/NetworkManager.h"
#include "storage/FSManager.h"

#include <QCoro/QCoroFuture>
#include <QRegularExpression>
#include <QtConcurrent/QtConcurrentRun>
#include <algorithm>

namespace {

// The keychain item name for the access token; generateToken reads and writes the item under it.
const QString tokenKey = QStringLiteral("token");

// The upload body of a picked file. A pick may be 30 MiB: callers run this on a worker thread.
std::expected<FormData, AppError> fileForm(const QUrl& fileURL) {
    FormData form;
    // addFile leaves the form unchanged on failure, and its error is passed on as it is.
    if (auto added = form.addFile(fileURL, SwapAPI::uploadLimit); !added)
        return std::unexpected(added.error());
    return form;
}

} // namespace

SwapAPI::SwapAPI(NetworkManager& network, KeychainStorageManager& keychain, FSManager& files)
    : m_network(network)
    , m_keychain(keychain)
    , m_files(files) {}

SwapAPI& SwapAPI::shared() {
    static SwapAPI api(NetworkManager::shared(), KeychainStorageManager::shared(),
                       FSManager::shared());
    return api;
}

// Accepts only absolute http or https addresses with a non-empty host and no user info. The
// scheme, host and port must match the service's. Ports compare after defaults are filled in, so
// an https address with no port matches a service that states 443.
bool SwapAPI::isServiceAddress(const QUrl& address, const QUrl& service) {
    const QString scheme = address.scheme();
    if (!address.isValid() || address.isRelative() ||
        (scheme != QLatin1String("http") && scheme != QLatin1String("https")))
        return false;
    // The default port follows the address's scheme; since the schemes must match, the service's
    // port uses the same default.
    const int defaultPort = scheme == QLatin1String("https") ? 443 : 80;
    return scheme == service.scheme() && !address.host().isEmpty() &&
           address.host() == service.host() &&
           address.port(defaultPort) == service.port(defaultPort) && address.userInfo().isEmpty();
}

QList<QUrl> SwapAPI::faceAddresses(const FaceListResponse& response, const QUrl& service) {
    QList<QUrl> addresses;
    for (const FaceData& face : response.data) {
        // Strict parsing marks malformed paths invalid, and isServiceAddress then drops them along
        // with any address on another host.
        const QUrl address(face.path, QUrl::StrictMode);
        if (isServiceAddress(address, service))
            addresses.append(address);
    }
    // Sorted by full text, largest first, then cut to maxFaces. Text compares character by
    // character, so paths ending 3.png, 10.png and 2.png come out in the order 3, 2, 10.
    std::sort(addresses.begin(), addresses.end(), [](const QUrl& left, const QUrl& right) {
        return left.toString() > right.toString();
    });
    if (addresses.size() > maxFaces)
        addresses.resize(maxFaces);
    return addresses;
}

// Takes the text after the last "/" and strips one trailing run of word characters after a dot.
// For example, ".../faces/12.png" gives "12" and "a.tar.gz" gives "a.tar". An address ending in
// "/" gives an empty name, which swap rejects.
QString SwapAPI::baseName(const QUrl& faceAddress) {
    static const QRegularExpression extension(QStringLiteral("\\.[\\w]+$"),
                                              QRegularExpression::UseUnicodePropertiesOption);
    QString piece = faceAddress.toString().split(u'/').constLast();
    piece.remove(extension);
    return piece;
}

QCoro::Task<std::expected<QString, AppError>> SwapAPI::generateToken() const {
    // A failed read counts as no token: the service is asked for a new one.
    const auto stored = co_await m_keychain.get(tokenKey);
    if (stored && stored->has_value())
        co_return **stored;

    HTTPRequest request(Endpoint::Kind::GenerateToken, HTTPMethod::Post);
    auto reply = co_await m_network.sendInBackground<TokenResponse>(std::move(request));
    // A failed token request is reported as authenticationFailed carrying the transport error's
    // textual form, not through fromNetworkError.
    if (!reply)
        co_return std::unexpected(AppError::authenticationFailed(reply.error().description()));

    const auto written = co_await m_keychain.set(tokenKey, reply->text);
    // If the write fails, the fetched token is not returned, so the next call asks the service
    // again.
    if (!written)
        co_return std::unexpected(AppError::authenticationFailed(written.error().text));
    co_return reply->text;
}

QCoro::Task<std::expected<QList<QUrl>, AppError>> SwapAPI::sourceFaces() const {
    HTTPRequest request(Endpoint::Kind::SourceFaces, HTTPMethod::Get);
    auto reply = co_await m_network.sendInBackground<FaceListResponse>(std::move(request));
    if (!reply)
        co_return std::unexpected(AppError::fromNetworkError(reply.error()));
    co_return faceAddresses(*reply, m_network.baseURL());
}

QCoro::Task<std::expected<QList<QUrl>, AppError>> SwapAPI::upload(QUrl fileURL,
                                                                  bool isTarget) const {
    // The optional lets the result be assigned inside the inner scope and used after it, once the
    // worker's future has been released.
    std::optional<std::expected<FormData, AppError>> form;
    {
        // Scoped: the finished future would otherwise keep a second reference to the body.
        auto reading = QtConcurrent::run(fileForm, fileURL);
        form = co_await reading;
    }
    if (!*form)
        co_return std::unexpected(form->error());

    // A source upload ignores the extension. A target counts as an image only if its extension is
    // in the image table; any other target goes to the video endpoint.
    const Endpoint::Kind endpoint = !isTarget          ? Endpoint::Kind::UploadSource
                                    : isImage(fileURL) ? Endpoint::Kind::UploadTargetImage
                                                       : Endpoint::Kind::UploadTargetVideo;
    HTTPRequest request(endpoint, HTTPMethod::Post);
    request.setBody(**form);
    (*form)->data.clear(); // the request holds the body now; don't keep a second reference alive

    auto reply = co_await m_network.sendInBackground<FaceListResponse>(std::move(request));
    if (!reply)
        co_return std::unexpected(AppError::fromNetworkError(reply.error()));
    co_return faceAddresses(*reply, m_network.baseURL());
}

QCoro::Task<std::expected<void, AppError>> SwapAPI::deleteContent() const {
    // The reply's text means nothing to us, but it must be there.
    HTTPRequest request(Endpoint::Kind::DeleteContent, HTTPMethod::Post);
    // A reply without a string "text" member fails as a decoding error, even though the value is
    // discarded.
    auto reply = co_await m_network.sendInBackground<APIErrorResponse>(std::move(request));
    if (!reply)
        co_return std::unexpected(AppError::fromNetworkError(reply.error()));
    co_return {};
}

QCoro::Task<std::expected<qint64, AppError>> SwapAPI::swap(QUrl sourceFace, QUrl targetFace,
                                                           QString taskType, bool realistic,
                                                           bool enhancement) const {
    const QString sourceName = baseName(sourceFace);
    const QString targetName = baseName(targetFace);
    if (sourceName.isEmpty() || targetName.isEmpty())
        co_return std::unexpected(
            AppError::unknown(QStringLiteral("Failed to extract source or target file name")));

    // Booleans go as the literal texts true and false; source_num and target_num are the base
    // names of the two face addresses.
    const auto flag = [](bool on) { return on ? QStringLiteral("true") : QStringLiteral("false"); };
    FormData form;
    form.addFields({
        {QStringLiteral("source_num"), sourceName},
        {QStringLiteral("target_num"), targetName},
        {QStringLiteral("type_swap"), taskType},
        {QStringLiteral("realistic"), flag(realistic)},
        {QStringLiteral("enhancement"), flag(enhancement)},
    });
    HTTPRequest request(Endpoint::Kind::Swap, HTTPMethod::Post);
    // setBody runs after addFields, so the body includes every field.
    request.setBody(form);

    auto reply = co_await m_network.sendInBackground<TaskDTO>(std::move(request));
    if (!reply)
        co_return std::unexpected(AppError::fromNetworkError(reply.error()));
    co_return reply->id;
}

QCoro::Task<std::expected<QString, AppError>> SwapAPI::checkStatus(qint64 taskId) const {
    HTTPRequest request(Endpoint::Kind::CheckStatus, HTTPMethod::Get);
    // The id goes into the query as its digits, for example task_id=42.
    request.query.insert(QStringLiteral("task_id"), taskId);
    auto reply = co_await m_network.sendInBackground<TaskStatusDTO>(std::move(request));
    if (!reply)
        co_return std::unexpected(AppError::fromNetworkError(reply.error()));
    co_return reply->status;
}

QCoro::Task<std::expected<void, AppError>> SwapAPI::getResult(qint64 taskId, QString folderName,
                                                              QString taskType) const {
    HTTPRequest request(Endpoint::Kind::GetResult, HTTPMethod::Get);
    request.query.insert(QStringLiteral("task_id"), taskId);
    // Uses send rather than sendInBackground: the raw bytes are the result, so no grant is held
    // and nothing is decoded.
    auto body = co_await m_network.send(std::move(request));
    if (!body)
        co_return std::unexpected(AppError::fromNetworkError(body.error()));

    // Only the exact type ImageToImage counts as a photo; any other task type is checked and saved
    // as an MP4 video.
    const bool isPhoto = taskType == QStringLiteral("ImageToImage");
    // A captive portal's page, an empty body or junk would otherwise go into the history.
    if (isPhoto ? !isPNGFile(*body) : !isMP4Container(*body))
        co_return std::unexpected(AppError::unknown(
            isPhoto ? QStringLiteral("The result is not a PNG picture")
                    : QStringLiteral("The result is not an MP4 video")));
    const QString extension = isPhoto ? QStringLiteral("png") : QStringLiteral("mp4");
    // A video result is large: written on a worker thread, with a copy of the (stateless) store
    // so that the write never outlives what it refers to.
    auto writing =
        QtConcurrent::run([files = m_files, data = std::move(*body), folderName, extension] {
            return files.saveResult(data, folderName, extension);
        });
    // The save's own expected is the result, so a failed write reaches the caller as its error.
    co_return co_await writing;
}
